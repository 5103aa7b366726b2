#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <source_location>
#include <string_view>

#include "solver/run_time.h"

namespace tavro {

/// A solver output file written through a fixed buffer of its own. Opening creates a missing
/// file and keeps an existing one as it is; the first record of the run cuts it to nothing, so
/// a file that receives no record keeps its old content. Records end in CR LF. A run-time error
/// flushes and closes the file with what was written.
///
/// The workers of the frequency loop may put the records of later frequencies in place
/// themselves (start_placing): every record has a fixed width, so the place of each one in the
/// file is known before it is formatted. Each worker copies its records into the piece of the
/// file they fall into, 32 KiB on a 32 KiB boundary (two or three such pieces at hand at once),
/// and the worker that completes a piece writes it. The thread that hands the records over only
/// counts them; since the buffer's writes (one each time the next record would not fit) fall at
/// known records too, a failed write is traced back to the buffered write that would have
/// failed first (failed_write_record), and a run-time error leaves the file as the buffered
/// writes would have left it.
class OutputFile final : public OpenFile {
 public:
  // Not defaulted: the files sit in arrays whose elements are value-initialized, which would
  // first fill every buffer with zeros, touching all their memory at the start of the run.
  OutputFile() {}  // NOLINT(modernize-use-equals-default)
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  /// Opens `name` in the working folder, matching an existing file ignoring letter case. A name
  /// that this run already has open, or a file that cannot be created, ends the run with the
  /// open error report at `where`.
  void open(std::string_view name, std::source_location where = std::source_location::current());

  /// Adds one record: `text` and CR LF.
  void write_record(std::string_view text,
                    std::source_location where = std::source_location::current());

  /// Room in the buffer for a record of at most `length` characters, to be formatted in place;
  /// finish_record with the end of what was put there adds CR LF.
  char* start_record(std::size_t length,
                     std::source_location where = std::source_location::current()) {
    // Inline for the common case, an open file already cut with room left for the record: the
    // frequency loop starts some fifty records a frequency.
    if (buffering_ && used_ + length + 2 <= buffer_size) [[likely]]
      return buffer_ + used_;
    return start_first_or_flushed_record(length, where);
  }
  void finish_record(char* end) {
    end[0] = '\r';
    end[1] = '\n';
    used_ = static_cast<std::size_t>(end + 2 - buffer_);
  }

  /// The length of what the run has given the file so far, buffered records included.
  std::size_t length() const { return placing_ ? counted_ : flushed_ + used_; }

  /// Makes place() wait until start_placing: the file's first record is not written yet.
  void await_placing();
  /// From here on the records that follow, each of `record_size` characters with its line end,
  /// up to a file of `final_length` characters, are put in place by place() and counted by
  /// count_placed(), with `pieces` pieces at hand (2 or 3). Called on a file that has received
  /// its first record, before the thread that hands the records over counts any.
  void start_placing(std::size_t record_size, std::size_t final_length, int pieces);

  /// What place() did.
  enum class Placed {
    all,      // every record is in place, or lies beyond drop_placements_from()
    waiting,  // some are: the rest wait for a piece buffer, or for start_placing
    stopped,  // some are: stop_waiting_placements() ended the wait
  };
  /// Puts `size` characters of records at `offset` in place, from any thread, advancing the
  /// three past those put in place. Records that fall into a piece whose buffer still holds an
  /// earlier piece, not yet complete, wait for it to be written, or, without `wait`, are left;
  /// so do all before start_placing. A failure to write is kept.
  Placed place(std::size_t& offset, const char*& records, std::size_t& size, bool wait) noexcept;
  /// Ends every wait of place(), now and later: the run ends.
  void stop_waiting_placements() noexcept;
  /// Drops the placement of every record from `offset` on, now and later, waiting or not: a
  /// frequency before them failed, so the run ends before it counts them, and the piece they
  /// would complete may never be.
  void drop_placements_from(std::size_t offset) noexcept;

  /// Counts placed records, `size` characters in all, as handed over.
  void count_placed(std::size_t size) { counted_ += size; }
  /// The placed records counted, or, setting them, those handed over before a failure.
  int counted_records() const;
  void set_counted_records(int records);
  /// Once no worker places any more: writes what the pieces not yet written hold of the records
  /// counted, so that every one of them has been written, or has failed to be.
  void write_counted() noexcept;
  /// The placed record (0 for the first) at whose start the buffered file would have made the
  /// first of its writes that fails, as far as the writes made so far tell; the count of placed
  /// records when it is the last write, made at close; -1 when none failed.
  int failed_write_record() const;
  /// Ends the run with the write error report at `where`, the statement of the record whose
  /// start made the write.
  [[noreturn]] void report_failed_write(std::source_location where) { fail_write(where); }

  /// Flushes and closes; a failure ends the run with the write error report.
  void close(std::source_location where = std::source_location::current());

  void close_after_error() noexcept override;
  bool is_file(const std::filesystem::path& path) const override { return path == path_; }

  std::string_view name() const { return {name_, name_length_}; }

 private:
  char* start_first_or_flushed_record(std::size_t length, std::source_location where);
  void flush(std::source_location where);
  [[noreturn]] void fail_write(std::source_location where);
  void stop_placing(std::source_location where);

  // The pieces of a placing file: piece j is its characters from j piece_size on.
  std::size_t piece_start(std::size_t j) const;
  std::size_t piece_end(std::size_t j) const;
  std::size_t buffer_of(std::size_t j) const { return j % pieces_at_hand_; }
  char* piece_buffer(std::size_t j) { return pieces_[buffer_of(j)]; }
  void add_to_piece(std::size_t j, std::size_t size) noexcept;
  void write_at(std::size_t offset, const char* text, std::size_t size) noexcept;
  void wake_placements() noexcept;
  void keep_placed_records() noexcept;

  // 32 KiB: large enough that a file is written in few calls, small enough that the 52 output
  // files of a run (TAVRO.OUT, TIME.OUT, 50 boundary files) hold under 2 MiB together.
  static constexpr std::size_t buffer_size = 1 << 15;
  // The longest name the solver writes: "P", a boundary depth of up to 10 digits and a sign,
  // ".OUT": 16 characters; room to spare.
  static constexpr std::size_t name_capacity = 32;
  // A piece: 32 KiB on a 32 KiB boundary of the file, written at once as a whole folio of the
  // page cache, which costs the kernel far less than writes that start inside a page.
  static constexpr std::size_t piece_size = 1 << 15;
  // The pieces at hand at once, at most: enough that eight workers seldom wait for the slowest.
  static constexpr int max_pieces_at_hand = 3;
  // Set in a piece's holder to wake those who wait for it; and the holder of every buffer before
  // start_placing, no piece.
  static constexpr std::size_t placing_woken = std::size_t{1} << 62;
  static constexpr std::size_t placing_not_started = placing_woken - 1;
  static constexpr std::size_t all_written = ~std::size_t{0};

  std::FILE* file_ = nullptr;
  std::filesystem::path path_;
  char name_[name_capacity]{};
  std::size_t name_length_ = 0;
  bool existed_ = false;    // when it was opened
  bool written_ = false;    // the first record was started: an existing file is cut
  bool cut_ = false;        // an existing file was cut: closing it writes it out
  bool buffering_ = false;  // written_, and the records go into the buffer
  bool placing_ = false;
  std::size_t flushed_ = 0;  // written before the buffer's records
  std::size_t used_ = 0;

  // Placing: the descriptor; where the buffered records start and how many characters they
  // were then; the records' size; the length of the whole file and of the records counted.
  int descriptor_ = -1;
  std::size_t placing_start_ = 0;
  std::size_t placing_buffered_ = 0;
  std::size_t record_size_ = 0;
  std::size_t final_length_ = 0;
  std::size_t counted_ = 0;
  bool counted_written_ = false;  // write_counted() has written them
  std::size_t pieces_at_hand_ = max_pieces_at_hand;
  // For each piece buffer, the piece it holds (placing_woken added to wake who waits) and how
  // many of its characters have been put in it.
  std::atomic<std::size_t> holds_[max_pieces_at_hand]{};
  std::atomic<std::size_t> filled_[max_pieces_at_hand]{};
  // Set when the waits end; the offset from which records are no longer placed; the first offset
  // that a write failed at; the length of the pieces written.
  std::atomic<bool> placing_stopped_{false};
  std::atomic<std::size_t> placing_cutoff_{all_written};
  std::atomic<std::size_t> first_unwritten_{all_written};
  std::atomic<std::size_t> written_length_{0};

  char buffer_[buffer_size];
  char pieces_[max_pieces_at_hand][piece_size];
};

}  // namespace tavro
