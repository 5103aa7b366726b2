#pragma once

#include <cstddef>
#include <source_location>

#include "solver/capacities.h"
#include "solver/record_sink.h"
#include "solver/run_time.h"

namespace tavro {

/// What every frequency of the loop on workers writes: the records that its first frequency
/// wrote, one to each of the same files, in the same order, of the same lengths, each filling the
/// room it asked for, from the same statements (OUTPUT: TAVRO.OUT, then every boundary file).
/// So record k of each file belongs to frequency k, and the place of every later frequency's
/// record in every file is known before it is computed. A frequency that departs from this is
/// reported as an index beyond the block's capacity.
class RecordLayout {
 public:
  struct Entry {
    OutputFile* file = nullptr;
    std::source_location where;
    std::size_t size = 0;          // of each record, with its line end
    std::size_t text_offset = 0;   // of the file's records in a block's text
    std::size_t first_offset = 0;  // of its record of the first frequency in first_records_
    std::size_t file_offset = 0;   // of the record of the first placed frequency in the file
    std::size_t final_length = 0;  // of the file once every frequency has been written
  };

  void clear() {
    count_ = 0;
    text_used_ = 0;
    first_used_ = 0;
    placed_from_ = 0;
  }
  /// Room for the first frequency's next record, `length` characters and the line end, for
  /// `file`, from the statement at `where`: kept here until write_first_record.
  char* start_first_record(OutputFile& file, std::size_t length, std::source_location where);
  /// The record ends at `end`, which must fill its room: it lays out the records of `file` of
  /// every frequency. A file that has a record already, or records that a block cannot hold,
  /// end the run.
  void finish_first_record(OutputFile& file, char* end);
  /// After the first frequency: the records of the frequencies `next_frequency` to
  /// `last_frequency` will lie in each file after its first record, put in place there with
  /// `pieces` pieces of each file at hand (OutputFile::start_placing).
  void lay_out(int next_frequency, int last_frequency, int pieces);
  /// Writes entry `part`'s record of the first frequency to its file, as one thread writes it
  /// (an existing file is cut), then lets the file put its later records in place
  /// (OutputFile::start_placing). Any thread; a failure reports as OUTPUT's write.
  void write_first_record(int part) const;
  /// Ends the waits of every placement in the files: the run ends.
  void stop_waiting_placements() const;

  int count() const { return count_; }
  const Entry& operator[](int part) const { return entries_[part]; }
  /// The first frequency whose records are placed.
  int placed_from() const { return placed_from_; }
  /// The routines that wrote the first frequency's records (OUTPUT and the main program's call
  /// of it), as they write every frequency's: the traceback of a failed write.
  const traceback::Snapshot& routines() const { return routines_; }
  /// Where `frequency`'s record of entry `part` lies in its file.
  std::size_t file_offset(int part, int frequency) const {
    const Entry& entry = entries_[part];
    return entry.file_offset + static_cast<std::size_t>(frequency - placed_from_) * entry.size;
  }

 private:
  Entry entries_[open_file_capacity];
  int count_ = 0;
  std::size_t text_used_ = 0;
  // The first frequency's records: at most a block's room for one frequency.
  char first_records_[block_byte_capacity / block_frequency_capacity]{};
  std::size_t first_used_ = 0;
  // The record being formatted.
  OutputFile* started_file_ = nullptr;
  std::size_t started_length_ = 0;
  std::source_location started_where_;
  int placed_from_ = 0;
  int pieces_ = 0;
  traceback::Snapshot routines_;
};

/// The sink of the loop's first frequency: its records are kept in the layout, which they make,
/// until they are written (RecordLayout::write_first_record).
class LayoutRecordingSink final : public RecordSink {
 public:
  explicit LayoutRecordingSink(RecordLayout& layout) : layout_(layout) {}

 private:
  char* start(OutputFile& file, std::size_t length, std::source_location where) override {
    return layout_.start_first_record(file, length, where);
  }
  void finish(OutputFile& file, char* end) override { layout_.finish_first_record(file, end); }

  RecordLayout& layout_;
};

/// The records that a worker of the frequency loop formats for one block of frequencies after
/// the first, put into the block through its sink (BlockRecordSink): each file's records lie
/// together in the block's text, one per frequency, so the worker puts them in place in the file
/// at once (place), and the main thread then counts them into their files in frequency order
/// (hand_over).
class RecordBlock {
 public:
  constexpr RecordBlock() = default;  // all zero: static blocks take no room until they are used
  RecordBlock(const RecordBlock&) = delete;
  RecordBlock& operator=(const RecordBlock&) = delete;

  /// Empties the block for the frequencies from `first_frequency` on, laid out by `layout`, their
  /// records formatted into `text`, which holds block_byte_capacity characters.
  void clear(const RecordLayout& layout, int first_frequency, char* text) {
    layout_ = &layout;
    text_ = text;
    first_frequency_ = first_frequency;
    frequencies_ = 0;
    next_part_ = 0;
  }

  /// The records that follow belong to the next frequency.
  void start_frequency(std::source_location where = std::source_location::current());
  /// The frequency has written every record of the layout.
  void finish_frequency(std::source_location where = std::source_location::current());

  /// Room for a record of `length` characters and its line end for `file`; finish() with the
  /// end of the text writes the line end after it and adds the record to the block.
  char* start(OutputFile& file, std::size_t length, std::source_location where);
  void finish(const OutputFile& file, char* end);

  /// A frequency of the block failed: no record of any file after those formatted is placed any
  /// more, by any worker (OutputFile::drop_placements_from).
  void drop_later_placements() const;

  /// Puts every record formatted in place in its file (OutputFile::place), from any thread; false
  /// when the run ends first. The records of a file that waits for a piece of it to be written
  /// are left for after those of the other files, so that the pieces of those that another
  /// worker waits for are not held up behind it.
  bool place() const;

  /// Counts every record formatted into its file (OutputFile::count_placed), in frequency order.
  void hand_over() const;

 private:
  [[noreturn]] static void fail_irregular(std::source_location where);

  // The records of entry `part` formatted so far.
  int count(int part) const {
    return frequencies_ == 0 ? 0 : frequencies_ - 1 + (part < next_part_ ? 1 : 0);
  }

  const RecordLayout* layout_ = nullptr;
  char* text_ = nullptr;
  int first_frequency_ = 0;
  int frequencies_ = 0;  // started
  int next_part_ = 0;    // the entry of the next record of the frequency started last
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
