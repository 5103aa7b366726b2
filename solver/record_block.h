#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>

#include "solver/capacities.h"
#include "solver/run_time.h"

namespace tavro {

class OutputFile;

/// The records that a worker of the frequency loop formats for one block of frequencies, in the
/// order it formats them, each with the file it is for. While a block is a thread's current one,
/// the records that thread starts in any output file go to the block instead; the main thread
/// then hands them to their files in the same order, so the files see the same calls as when
/// OUTPUT writes to them itself.
class RecordBlock {
 public:
  constexpr RecordBlock() = default;  // all zero: static blocks take no room until they are used
  RecordBlock(const RecordBlock&) = delete;
  RecordBlock& operator=(const RecordBlock&) = delete;

  /// The current block of this thread, or nullptr when the thread writes to its files itself.
  static RecordBlock* current() { return current_; }
  static void make_current(RecordBlock* block) { current_ = block; }

  /// Empties the block for the next one.
  void clear() {
    used_ = 0;
    count_ = 0;
  }

  /// Room for a record of at most `length` characters for `file`; finish() with the end of
  /// what was put there (the line end written after it) adds the record to the block. A block
  /// too small for it is an index beyond a capacity, reported at `where`.
  char* start(OutputFile& file, std::size_t length, std::source_location where);
  void finish(const char* end);

  /// Writes every record to its file, in the order they were formatted, under the routines that
  /// formatted them: a write that fails reports as it would have there.
  void hand_over();

 private:
  // One record: its text, without the line end, follows that of the record before it.
  struct Record {
    OutputFile* file;
    std::source_location where;
    std::uint32_t length;
  };
  // Storage for a record that constructs none, so that the blocks stay all zero.
  union RecordRoom {
    constexpr RecordRoom() {}
    Record record;
  };

  static inline thread_local RecordBlock* current_ = nullptr;

  char bytes_[block_byte_capacity + 2]{};  // with the line end of the last record
  std::size_t used_ = 0;
  RecordRoom records_[block_record_capacity];
  int count_ = 0;
  Record started_{};
  // The routines that formatted the records: OUTPUT and the main program's call of it.
  traceback::Snapshot routines_;
};

}  // namespace tavro
