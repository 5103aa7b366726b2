#include "solver/frequency_loop.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "solver/capacities.h"
#include "solver/fp_flags.h"
#include "solver/record_block.h"
#include "solver/run_time.h"

namespace tavro {

int processors_available() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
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
  FpFlags flags;  // the main thread's at the start of the loop, every worker's at its start
  alignas(64) std::atomic<int> next_block{0};
};

constinit Loop loop;

// The slot and block that this worker computes.
thread_local Slot* computing = nullptr;
thread_local int computing_block = 0;

void wait_for(const std::atomic<int>& value, int wanted) {
  for (int seen = value.load(std::memory_order_acquire); seen != wanted;
       seen = value.load(std::memory_order_acquire)) {
    value.wait(seen, std::memory_order_acquire);
  }
}

void mark_filled(Slot& slot, int block) {
  slot.filled.store(block, std::memory_order_release);
  slot.filled.notify_one();  // only the main thread waits for it
}

// A worker's run-time error ends its block: the main thread writes the report once it has
// handed over every earlier block and this one's records. The worker waits for the end.
void hand_error_to_main_thread(const RunTimeError& error) {
  computing->error = error;
  computing->failed = true;
  mark_filled(*computing, computing_block);
  const std::atomic<int> never{0};
  for (;;) never.wait(0);
}

void work() {
  set_failure_handoff(hand_error_to_main_thread);
  loop.flags.restore();
  for (;;) {
    const int block = loop.next_block.fetch_add(1, std::memory_order_relaxed);
    if (block >= loop.blocks) return;
    Slot& slot = slots[block % loop.slot_count];
    wait_for(slot.free_for, block);
    slot.records.clear();
    slot.failed = false;
    computing = &slot;
    computing_block = block;
    RecordBlock::make_current(&slot.records);
    const int first = block * block_frequency_capacity + 1;
    const int last = std::min(first + block_frequency_capacity - 1, loop.frequencies);
    for (int IFREQ = first; IFREQ <= last; ++IFREQ) {
      slot.records.start_frequency();
      loop.computation(IFREQ);
    }
    RecordBlock::make_current(nullptr);
    mark_filled(slot, block);
  }
}

}  // namespace

void run_frequency_loop(int frequencies, int processors, FrequencyComputation computation) {
  const int workers = frequency_workers(frequencies, processors);
  std::thread threads[max_frequency_workers];
  int started = 0;
  if (workers > 1) {
    loop.frequencies = frequencies;
    loop.blocks = (frequencies - 1) / block_frequency_capacity + 1;
    loop.slot_count = std::min(4 * workers, blocks_in_flight_capacity);
    loop.computation = computation;
    loop.flags = FpFlags::now();
    loop.next_block.store(0);
    for (int s = 0; s < loop.slot_count; ++s) {
      slots[s].free_for.store(s);
      slots[s].filled.store(-1);
    }
    // A thread that cannot be started leaves the blocks to those that could.
    try {
      for (; started < workers; ++started) threads[started] = std::thread(work);
    } catch (const std::exception&) {
    }
  }
  if (started == 0) {
    for (int IFREQ = 1; IFREQ <= frequencies; ++IFREQ) computation(IFREQ);
    return;
  }

  for (int block = 0; block < loop.blocks; ++block) {
    Slot& slot = slots[block % loop.slot_count];
    wait_for(slot.filled, block);
    slot.records.hand_over();
    if (slot.failed) end_run(slot.error);
    slot.free_for.store(block + loop.slot_count, std::memory_order_release);
    slot.free_for.notify_all();  // a worker of a later block may wait for it too
  }
  for (int i = 0; i < started; ++i) threads[i].join();
}

}  // namespace tavro
