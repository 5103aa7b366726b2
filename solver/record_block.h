#pragma once

#include <cstddef>
#include <source_location>

#include "solver/capacities.h"
#include "solver/record_sink.h"
#include "solver/run_time.h"

namespace tavro {

/// The records that a worker of the frequency loop formats for one block of frequencies, put
/// into the block through its sink (BlockRecordSink); the main thread then hands them to their
/// files as if they were written in the order they were formatted, so the files see what they
/// see when OUTPUT writes to them itself.
///
/// Every frequency of a block writes the records its first one writes: one to each of the same
/// files, in the same order, of the same lengths, each filling the room it asked for, from the
/// same statements (OUTPUT: TAVRO.OUT, then every boundary file). So each file's records lie
/// together, one per frequency, and are handed over in long runs. A frequency that departs from
/// this is reported as an index beyond the block's capacity.
class RecordBlock {
 public:
  constexpr RecordBlock() = default;  // all zero: static blocks take no room until they are used
  RecordBlock(const RecordBlock&) = delete;
  RecordBlock& operator=(const RecordBlock&) = delete;

  /// Empties the block for the next one.
  void clear() {
    text_used_ = 0;
    part_count_ = 0;
    frequencies_ = 0;
    next_part_ = 0;
  }

  /// The records that follow belong to the next frequency.
  void start_frequency(std::source_location where = std::source_location::current());

  /// Room for a record of `length` characters and its line end for `file`; finish() with the
  /// end of the text writes the line end after it and adds the record to the block.
  char* start(OutputFile& file, std::size_t length, std::source_location where);
  void finish(const OutputFile& file, char* end);

  /// Hands every record to its file, under the routines that formatted them (so a write that
  /// fails reports as it would have there), with the same calls on each file, in the same
  /// order, as adding the records one by one in the order they were formatted: a run of records
  /// that a file's buffer takes as it is goes in at once, and each record that makes a file cut
  /// or write goes in on its own, after every record formatted before it.
  void hand_over();

 private:
  // The records of one file: record j, of frequency j of the block, at text_[offset + j size].
  struct Part {
    OutputFile* file = nullptr;
    std::source_location where;
    std::size_t size = 0;  // of each record, with its line end
    std::size_t offset = 0;
    int count = 0;   // formatted
    int handed = 0;  // handed to the file
  };

  [[noreturn]] static void fail_irregular(std::source_location where);

  char text_[block_byte_capacity]{};
  std::size_t text_used_ = 0;
  Part parts_[open_file_capacity];
  int part_count_ = 0;
  int frequencies_ = 0;
  int next_part_ = 0;  // the part of the next record of this frequency
  // The routines that formatted the records: OUTPUT and the main program's call of it.
  traceback::Snapshot routines_;
};

/// The sink of the frequencies of one block: their records go into `block`.
class BlockRecordSink final : public RecordSink {
 public:
  explicit BlockRecordSink(RecordBlock& block) : block_(block) {}

 private:
  char* start(OutputFile& file, std::size_t length, std::source_location where) override {
    return block_.start(file, length, where);
  }
  void finish(OutputFile& file, char* end) override { block_.finish(file, end); }

  RecordBlock& block_;
};

}  // namespace tavro
