#pragma once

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
class OutputFile final : public OpenFile {
 public:
  OutputFile() = default;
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
    if (file_ != nullptr && written_ && used_ + length + 2 <= buffer_size) [[likely]]
      return buffer_ + used_;
    return start_first_or_flushed_record(length, where);
  }
  void finish_record(char* end) {
    end[0] = '\r';
    end[1] = '\n';
    used_ = static_cast<std::size_t>(end + 2 - buffer_);
  }

  /// How many records of `size` characters each (with the line end) the buffer takes as they
  /// are, that is without a cut or a write to the file: none before the first record.
  int records_that_fit(std::size_t size) const {
    if (file_ == nullptr || !written_) return 0;
    return static_cast<int>((buffer_size - used_) / size);
  }
  /// Adds records laid out with their line ends, `size` characters in all, that the buffer takes
  /// as they are (records_that_fit): records formatted elsewhere, added in one copy.
  void add_records_that_fit(const char* records, std::size_t size) {
    std::memcpy(buffer_ + used_, records, size);
    used_ += size;
  }

  /// Flushes and closes; a failure ends the run with the write error report.
  void close(std::source_location where = std::source_location::current());

  void close_after_error() noexcept override;
  bool is_file(const std::filesystem::path& path) const override { return path == path_; }

  std::string_view name() const { return {name_, name_length_}; }

 private:
  char* start_first_or_flushed_record(std::size_t length, std::source_location where);
  void flush(std::source_location where);
  [[noreturn]] void fail_write(std::source_location where);

  // 32 KiB: large enough that a file is written in few calls, small enough that the 52 output
  // files of a run (TAVRO.OUT, TIME.OUT, 50 boundary files) hold under 2 MiB together.
  static constexpr std::size_t buffer_size = 1 << 15;
  // The longest name the solver writes: "P", a boundary depth of up to 10 digits and a sign,
  // ".OUT": 16 characters; room to spare.
  static constexpr std::size_t name_capacity = 32;

  std::FILE* file_ = nullptr;
  std::filesystem::path path_;
  char name_[name_capacity]{};
  std::size_t name_length_ = 0;
  bool existed_ = false;  // when it was opened
  bool written_ = false;
  std::size_t used_ = 0;
  char buffer_[buffer_size];
};

}  // namespace tavro
