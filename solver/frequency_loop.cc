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
// been handed over. A slot holds what the main thread needs to hand its block over; the records
// themselves are formatted into the text of the thread that computes the block, which puts them
// in place in their files before the block is handed over. Static and all zero until used, so a
// run touches the memory of the slots and the texts that it uses, no more.
struct Slot {
  alignas(64) std::atomic<int> free_for{0};  // the block that may be formatted into it next
  alignas(64) std::atomic<int> filled{0};    // the last block formatted and placed, or -1
  bool failed = false;                       // the block ends with a run-time error
  RunTimeError error;
  RecordBlock records;
};

constinit Slot slots[blocks_in_flight_capacity];

// The text of each worker's block, the main thread's first.
struct alignas(4096) BlockText {
  char text[block_byte_capacity]{};
};
constinit BlockText texts[max_frequency_workers];

struct Loop {
  int frequencies = 0;
  int blocks = 0;
  int slot_count = 0;
  FrequencyComputation computation = nullptr;
  FpFlags flags;          // the main thread's at the start of the loop, every worker's at its start
  RecordLayout layout;    // of every frequency's records, from the first frequency's
  int next_to_write = 0;  // the main thread's next block to hand over
  alignas(64) std::atomic<int> next_block{0};  // the next block to compute
  // Set when the main thread leaves the loop before its end (its run-time error's report, or its
  // report hook that threw): the workers stop, put nothing more in place, and no slot is freed
  // any more.
  std::atomic<bool> stopping{false};
  // The workers putting records in place, which the main thread waits for when it stops them.
  alignas(64) std::atomic<int> placing{0};
  // The first frequency's records, written one file at a time by every thread as it comes: the
  // next to write, how many have been written, and the run-time errors of those that failed.
  alignas(64) std::atomic<int> next_first_record{0};
  std::atomic<int> first_records_written{0};
  std::atomic<bool> first_record_failed{false};
  bool first_record_failures[open_file_capacity] = {};
  RunTimeError first_record_errors[open_file_capacity];
  // Set once every worker thread has been started: a worker that began computing at once would
  // touch its blocks' memory for the first time while the main thread maps the next thread's
  // stack, and the two wait for one another in the kernel.
  std::atomic<bool> all_started{false};
};

// A slot's free_for once the loop stops: a block no worker waits for.
constexpr int stopped = -1;

constinit Loop loop;

// Thrown where the writing of a first record fails, to go on with the next.
struct FirstRecordFailed {};

// The layout entry whose first record this thread writes.
thread_local int writing_first_record = 0;

void keep_first_record_error(const RunTimeError& error) {
  loop.first_record_errors[writing_first_record] = error;
  loop.first_record_failures[writing_first_record] = true;
  throw FirstRecordFailed{};
}

// The slot and block that this thread computes, and the text it formats their records into.
thread_local Slot* computing = nullptr;
thread_local int computing_block = 0;
thread_local char* computing_text = nullptr;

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

// Stops the workers from putting records in place and waits for those that are: the files are
// then the main thread's alone. Sequentially consistent, with place_and_mark_filled: either a
// worker sees the loop stopping, or this thread sees the worker placing.
void stop_workers() {
  loop.stopping.store(true, std::memory_order_seq_cst);
  loop.stopping.notify_all();
  loop.layout.stop_waiting_placements();
  for (int seen = loop.placing.load(std::memory_order_seq_cst); seen != 0;
       seen = loop.placing.load(std::memory_order_seq_cst)) {
    loop.placing.wait(seen, std::memory_order_seq_cst);
  }
}

// Puts the records of the block that this thread formatted in place in their files, unless the
// loop stops; then the main thread may hand the block over.
void place_and_mark_filled(Slot& slot, int block) {
  loop.placing.fetch_add(1, std::memory_order_seq_cst);
  if (!loop.stopping.load(std::memory_order_seq_cst)) slot.records.place();
  if (loop.placing.fetch_sub(1, std::memory_order_seq_cst) == 1) loop.placing.notify_all();
  slot.filled.store(block, std::memory_order_release);
  slot.filled.notify_one();  // only the main thread waits for it
}

// Keeps a run-time error with the block it ends, and puts the block's records formatted before
// it in place. The run ends with this block at the latest: the records after those are never
// counted, and never placed, so that no worker waits for a piece that they would complete.
void keep_error(const RunTimeError& error) {
  computing->error = error;
  computing->failed = true;
  computing->records.drop_later_placements();
  place_and_mark_filled(*computing, computing_block);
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

// A write of the workers' that failed, traced back to the write of one thread that would have
// failed: the placed record of layout entry `part` at whose start it would have been made.
struct FailedWrite {
  int part = -1;  // none
  int record = 0;
};

// The first of those writes, in the order one thread makes them (frequency, then file), that one
// thread would have made before the records counted so far.
FailedWrite first_failed_write() {
  FailedWrite first;
  for (int p = 0; p < loop.layout.count(); ++p) {
    const OutputFile& file = *loop.layout[p].file;
    const int record = file.failed_write_record();
    if (record < 0 || record >= file.counted_records()) continue;
    if (first.part < 0 || record < first.record) first = {p, record};
  }
  return first;
}

// Ends the run once the block in `slot` has been handed over, after its run-time error or a write
// that failed, whichever one thread would have met first; every file is left as one thread would
// have left it then. The workers stop first, and what the pieces still hold of the records
// counted is written, so that every write one thread would have made by then has been made.
[[noreturn]] void end_run_after_failure(const Slot& slot) {
  stop_workers();
  for (int p = 0; p < loop.layout.count(); ++p) loop.layout[p].file->write_counted();
  const FailedWrite write = first_failed_write();
  if (write.part >= 0) {
    for (int p = 0; p < loop.layout.count(); ++p) {
      loop.layout[p].file->set_counted_records(write.record + (p < write.part ? 1 : 0));
    }
    traceback::Replay replay(loop.layout.routines());
    const RecordLayout::Entry& entry = loop.layout[write.part];
    entry.file->report_failed_write(entry.where);
  }
  end_run(slot.error);  // slot.failed: without it, a write had failed
}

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

// The first frequency's records, each written to its file as one thread writes it, under the
// routines that formatted them, by the threads of the loop, a file each at a time: cutting the
// files of an earlier run costs the file system far more than writing their records. Once one
// fails, no more are started.
void write_first_records() {
  {
    traceback::Replay routines(loop.layout.routines());
    FailureHandoffScope handoff(keep_first_record_error);
    while (!loop.first_record_failed.load(std::memory_order_relaxed)) {
      const int part = loop.next_first_record.fetch_add(1, std::memory_order_relaxed);
      if (part >= loop.layout.count()) break;
      writing_first_record = part;
      try {
        loop.layout.write_first_record(part);
      } catch (const FirstRecordFailed&) {
        loop.first_record_failed.store(true, std::memory_order_relaxed);
      }
      loop.first_records_written.fetch_add(1, std::memory_order_acq_rel);
      loop.first_records_written.notify_all();
    }
  }
}

// Once this thread has written its share: no more are started, and those started are waited
// for. Then every file has its first record and places those after it, or one failed.
void finish_first_records() {
  const int started =
      std::min(loop.next_first_record.exchange(loop.layout.count()), loop.layout.count());
  for (int written = loop.first_records_written.load(std::memory_order_acquire); written != started;
       written = loop.first_records_written.load(std::memory_order_acquire)) {
    loop.first_records_written.wait(written, std::memory_order_acquire);
  }
}

int first_frequency(int block) {
  // The loop's first frequency is computed before the blocks, and lays them out.
  return std::max(block * block_frequency_capacity + 1, 2);
}

// Makes `block` this thread's to compute, into its slot, which is free for it.
Slot& start_block(int block) {
  Slot& slot = slots[block % loop.slot_count];
  slot.records.clear(loop.layout, first_frequency(block), computing_text);
  slot.failed = false;
  computing = &slot;
  computing_block = block;
  return slot;
}
int last_frequency(int block) {
  return std::min((block + 1) * block_frequency_capacity, loop.frequencies);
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
      slot.records.finish_frequency();
    }
  }
  place_and_mark_filled(slot, block);
}

void work(int worker) {
  computing_text = texts[worker].text;
  loop.all_started.wait(false, std::memory_order_acquire);
  loop.flags.restore();
  write_first_records();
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
    before_closing_files_after_error = stop_workers;
    for (; started_ < count; ++started_) {
      try {
        threads_[started_] = std::thread(work, started_ + 1);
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
    stop_workers();
    for (int s = 0; s < loop.slot_count; ++s) {
      slots[s].free_for.store(stopped, std::memory_order_release);
      slots[s].free_for.notify_all();
    }
    for (int i = 0; i < started_; ++i) threads_[i].join();
    before_closing_files_after_error = nullptr;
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
      computing->records.finish_frequency();
    }
    if (next++ < last_frequency(block)) return false;
    place_and_mark_filled(*computing, block);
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
    if (slot.failed || first_failed_write().part >= 0) end_run_after_failure(slot);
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
  loop.flags = FpFlags::now();
  // The first frequency on this thread. Its records are kept aside until it is complete: a
  // frequency that fails leaves the files of an earlier run as they are. They lay out the records
  // of every frequency after it, which the workers then put in place themselves.
  loop.layout.clear();
  {
    LayoutRecordingSink first(loop.layout);
    computation(1, first);
  }
  // A piece of a boundary file (32 KiB) holds some ten blocks of its records: two pieces at hand
  // let a few workers run that far apart, eight need three.
  loop.layout.lay_out(2, frequencies, workers <= 4 ? 2 : 3);
  loop.frequencies = frequencies;
  loop.blocks = (frequencies - 1) / block_frequency_capacity + 1;
  loop.slot_count = std::min(blocks_in_flight_per_worker * workers, blocks_in_flight_capacity);
  loop.computation = computation;
  loop.next_to_write = 0;
  loop.next_block.store(0);
  loop.stopping.store(false);
  loop.placing.store(0);
  loop.all_started.store(false);
  loop.next_first_record.store(0);
  loop.first_records_written.store(0);
  loop.first_record_failed.store(false);
  for (int p = 0; p < loop.layout.count(); ++p) loop.first_record_failures[p] = false;
  for (int s = 0; s < loop.slot_count; ++s) {
    slots[s].free_for.store(s);
    slots[s].filled.store(-1);
  }
  computing_text = texts[0].text;
  // The main thread is one of the workers: it computes whenever it has no block to hand over.
  WorkerThreads others(workers - 1);
  write_first_records();
  finish_first_records();
  if (loop.first_record_failed.load(std::memory_order_relaxed)) {
    // The report of the first file whose record failed, as one thread would have written them.
    stop_workers();
    for (int p = 0;; ++p) {
      if (loop.first_record_failures[p]) end_run(loop.first_record_errors[p]);
    }
  }
  write_blocks(true);
}

}  // namespace tavro
