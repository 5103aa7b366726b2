#pragma once

namespace tavro {

class RecordSink;

/// The processors this process may run on (sched_getaffinity), at least 1.
int processors_available();

/// The threads that compute the frequency loop, the main thread among them: one per processor,
/// at most max_frequency_workers, and no more than there are blocks of frequencies to compute,
/// so one when the frequencies fill a single block.
int frequency_workers(int frequencies, int processors);

/// One frequency of the loop: computes frequency `IFREQ` from scratch and puts its records
/// (OUTPUT) into `records`, the sink the loop gives it. A run-time error in it ends the run.
using FrequencyComputation = void (*)(int IFREQ, RecordSink& records);

/// Runs `computation` for the frequencies 1..`frequencies` (none when `frequencies` <= 0) on
/// frequency_workers(frequencies, processors) threads, with the same effect as calling it for
/// each in turn on this thread: every file receives its records in frequency order, and a
/// run-time error ends the run with the report of the first frequency that fails, the files
/// holding what they hold when one thread writes them up to that failure.
///
/// With one worker it does just that, on this thread, with records that go straight to their
/// files (DirectToFiles). With more, this thread computes the first frequency, and its records
/// lay out those of every frequency after it (record_block.h: one record to each of the same
/// files, of the same lengths). If it completes, every thread of the loop writes its records
/// then, a file each at a time, as one thread writes them (cutting the files of an earlier run);
/// this thread is one of the workers and the others are threads of their own. Each worker takes
/// the next block of frequencies, computes them with the scratch of its own thread
/// (thread_local) from the status flags this thread had at the start, gives them the block's
/// sink, so their records go into the block, and then puts the block's records in place in their
/// files itself (OutputFile::place). This thread hands the blocks over in frequency order,
/// counting their records into the files, and computes a block whenever the one to hand over is
/// not ready. A worker that meets a run-time error stops there and keeps the error with its
/// block; the run ends once every earlier block and this block's records have been handed over,
/// with the report one thread would have written first: the block's, or that of a write that
/// failed before it (OutputFile::failed_write_record). The workers stop writing first, and every
/// file is left with what one thread would have written by then. The blocks are fixed storage:
/// nothing is allocated once the workers have started.
void run_frequency_loop(int frequencies, int processors, FrequencyComputation computation);

}  // namespace tavro
