#include "solver/frequency_loop.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "solver/capacities.h"
#include "solver/fp_flags.h"
#include "solver/record_block.h"
#include "solver/record_sink.h"
#include "solver/run_time.h"

namespace tavro {

int processors_available() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  // A machine with more processors than the set holds: those online.
  const unsigned online = std::thread::hardware_concurrency();
  return online > 0 ? static_cast<int>(std::min(online, 1U << 16)) : 1;
}

int frequency_workers(int frequencies, int processors) {
  const int blocks = frequencies <= 0 ? 0 : (frequencies - 1) / block_frequency_capacity + 1;
  return std::max(1, std::min({max_frequency_workers, processors, blocks}));
}

namespace {

// A block in flight: block b is formatted into slot b % slot_count once block b - slot_count has
// been handed over. Static and all zero until used, so a run that needs no blocks, or few,
// keeps its memory.
struct Slot {
  alignas(64) std::atomic<int> free_for{0};  // the block that may be formatted into it next
  alignas(64) std::atomic<int> filled{0};    // the last block formatted into it, or -1
  bool failed = false;                       // the block ends with a run-time error
  RunTimeError error;
  RecordBlock records;
};

constinit Slot slots[blocks_in_flight_capacity];

struct Loop {
  int frequencies = 0;
  int blocks = 0;
  int slot_count = 0;
  FrequencyComputation computation = nullptr;
  FpFlags flags;          // the main thread's at the start of the loop, every worker's at its start
  int next_to_write = 0;  // the main thread's next block to hand over
  alignas(64) std::atomic<int> next_block{0};  // the next block to compute
  // Set when the main thread leaves the loop before its end (its run-time error's report hook
  // threw): the workers stop, and no slot is freed any more.
  std::atomic<bool> stopping{false};
  // Set once every worker thread has been started: a worker that began computing at once would
  // touch its blocks' memory for the first time while the main thread maps the next thread's
  // stack, and the two wait for one another in the kernel.
  std::atomic<bool> all_started{false};
};

// A slot's free_for once the loop stops: a block no worker waits for.
constexpr int stopped = -1;

constinit Loop loop;

// The slot and block that this thread computes.
thread_local Slot* computing = nullptr;
thread_local int computing_block = 0;

void wait_for(const std::atomic<int>& value, int wanted) {
  for (int seen = value.load(std::memory_order_acquire); seen != wanted;
       seen = value.load(std::memory_order_acquire)) {
    value.wait(seen, std::memory_order_acquire);
  }
}

// Whether the slot came free for `block`; false when the loop stops first.
bool wait_for_slot(const Slot& slot, int block) {
  for (int seen = slot.free_for.load(std::memory_order_acquire); seen != block;
       seen = slot.free_for.load(std::memory_order_acquire)) {
    if (seen == stopped) return false;
    slot.free_for.wait(seen, std::memory_order_acquire);
  }
  return true;
}

// Thrown on a worker that waits for the end of the run when the loop stops instead.
struct LoopStopped {};

void mark_filled(Slot& slot, int block) {
  slot.filled.store(block, std::memory_order_release);
  slot.filled.notify_one();  // only the main thread waits for it
}

// Keeps a run-time error with the block it ends.
void keep_error(const RunTimeError& error) {
  computing->error = error;
  computing->failed = true;
  mark_filled(*computing, computing_block);
}

// A worker's run-time error: the main thread writes the report once it has handed over every
// earlier block and this one's records. The worker waits for the end of the run, or for the
// loop to stop.
void hand_error_to_main_thread(const RunTimeError& error) {
  keep_error(error);
  loop.stopping.wait(false, std::memory_order_acquire);
  throw LoopStopped{};
}

void write_blocks(bool compute_while_waiting);

// A run-time error in a block that the main thread computes: it goes on handing the blocks over
// up to that one, and the run ends at the first that fails.
void finish_writing_after_error(const RunTimeError& error) {
  keep_error(error);
  set_failure_handoff(nullptr);  // from here on, errors of the main thread's own end the run
  write_blocks(false);
  std::abort();  // never reached: the block failed
}

// While it lives, this thread's run-time errors go to `handoff`.
class FailureHandoffScope {
 public:
  explicit FailureHandoffScope(FailureHandoff handoff) { set_failure_handoff(handoff); }
  ~FailureHandoffScope() { set_failure_handoff(nullptr); }
  FailureHandoffScope(const FailureHandoffScope&) = delete;
  FailureHandoffScope& operator=(const FailureHandoffScope&) = delete;
};

// Makes `block` this thread's to compute, into its slot, which is free for it.
Slot& start_block(int block) {
  Slot& slot = slots[block % loop.slot_count];
  slot.records.clear();
  slot.failed = false;
  computing = &slot;
  computing_block = block;
  return slot;
}

int first_frequency(int block) {
  return block * block_frequency_capacity + 1;
}
int last_frequency(int block) {
  return std::min(first_frequency(block) + block_frequency_capacity - 1, loop.frequencies);
}

// Computes `block` on a worker thread.
void compute_block(int block) {
  Slot& slot = start_block(block);
  {
    FailureHandoffScope handoff(hand_error_to_main_thread);
    BlockRecordSink records(slot.records);
    for (int IFREQ = first_frequency(block); IFREQ <= last_frequency(block); ++IFREQ) {
      slot.records.start_frequency();
      loop.computation(IFREQ, records);
    }
  }
  mark_filled(slot, block);
}

void work() {
  loop.all_started.wait(false, std::memory_order_acquire);
  loop.flags.restore();
  try {
    for (;;) {
      const int block = loop.next_block.fetch_add(1, std::memory_order_relaxed);
      if (block >= loop.blocks) return;
      if (!wait_for_slot(slots[block % loop.slot_count], block)) return;
      compute_block(block);
    }
  } catch (const LoopStopped&) {
    return;  // the run goes on without this loop's workers
  }
}

// The worker threads of a loop, stopped and joined however the main thread leaves it.
class WorkerThreads {
 public:
  explicit WorkerThreads(int count) {
    for (; started_ < count; ++started_) {
      try {
        threads_[started_] = std::thread(work);
      } catch (const std::exception&) {
        break;  // a thread that cannot be started leaves the blocks to the others
      }
    }
    loop.all_started.store(true, std::memory_order_release);
    loop.all_started.notify_all();
  }
  ~WorkerThreads() {
    // At the end of the loop every worker has returned; when the main thread leaves it early,
    // the workers waiting for a slot or for the end of the run return now, and the others once
    // their block is computed.
    loop.stopping.store(true, std::memory_order_release);
    loop.stopping.notify_all();
    for (int s = 0; s < loop.slot_count; ++s) {
      slots[s].free_for.store(stopped, std::memory_order_release);
      slots[s].free_for.notify_all();
    }
    for (int i = 0; i < started_; ++i) threads_[i].join();
  }
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

 private:
  std::thread threads_[max_frequency_workers - 1];
  int started_ = 0;
};

// The next block to compute, when its slot is free; the main thread takes it rather than wait.
bool take_free_block(int& block) {
  int next = loop.next_block.load(std::memory_order_relaxed);
  if (next >= loop.blocks) return false;
  if (slots[next % loop.slot_count].free_for.load(std::memory_order_acquire) != next) return false;
  if (!loop.next_block.compare_exchange_strong(next, next + 1, std::memory_order_relaxed)) {
    return false;
  }
  block = next;
  return true;
}

// The block that the main thread computes, a frequency at a time between hand-overs, so that a
// block that comes ready meanwhile is handed over at once.
struct MainThreadBlock {
  int block = -1;  // none
  int next = 0;    // its next frequency

  // Computes the next frequency; true when the block is done.
  bool compute_next() {
    {
      FailureHandoffScope handoff(finish_writing_after_error);
      BlockRecordSink records(computing->records);
      computing->records.start_frequency();
      loop.computation(next, records);
    }
    if (next++ < last_frequency(block)) return false;
    mark_filled(*computing, block);
    block = -1;
    return true;
  }
};

// Hands the blocks over in order, from the next one to write; `compute_while_waiting`: the main
// thread computes a block of its own while the one to hand over is not ready.
void write_blocks(bool compute_while_waiting) {
  MainThreadBlock own;
  for (; loop.next_to_write < loop.blocks; ++loop.next_to_write) {
    const int block = loop.next_to_write;
    Slot& slot = slots[block % loop.slot_count];
    while (compute_while_waiting && slot.filled.load(std::memory_order_acquire) != block) {
      if (own.block < 0) {
        int free_block = 0;
        if (!take_free_block(free_block)) break;  // `block` is someone's: wait for it
        start_block(free_block);
        own.block = free_block;
        own.next = first_frequency(free_block);
      }
      own.compute_next();
    }
    wait_for(slot.filled, block);
    slot.records.hand_over();
    if (slot.failed) end_run(slot.error);
    slot.free_for.store(block + loop.slot_count, std::memory_order_release);
    slot.free_for.notify_all();  // a worker of a later block may wait for it too
  }
}

}  // namespace

void run_frequency_loop(int frequencies, int processors, FrequencyComputation computation) {
  const int workers = frequency_workers(frequencies, processors);
  if (workers == 1) {
    DirectToFiles files;
    for (int IFREQ = 1; IFREQ <= frequencies; ++IFREQ) computation(IFREQ, files);
    return;
  }
  loop.frequencies = frequencies;
  loop.blocks = (frequencies - 1) / block_frequency_capacity + 1;
  loop.slot_count = std::min(blocks_in_flight_per_worker * workers, blocks_in_flight_capacity);
  loop.computation = computation;
  loop.flags = FpFlags::now();
  loop.next_to_write = 0;
  loop.next_block.store(0);
  loop.stopping.store(false);
  loop.all_started.store(false);
  for (int s = 0; s < loop.slot_count; ++s) {
    slots[s].free_for.store(s);
    slots[s].filled.store(-1);
  }
  // The main thread is one of the workers: it computes whenever it has no block to hand over.
  WorkerThreads others(workers - 1);
  write_blocks(true);
}

}  // namespace tavro
