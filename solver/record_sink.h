#pragma once

#include <cstddef>
#include <source_location>

#include "solver/output_file.h"

namespace tavro {

/// Where the routines of the frequency loop put their records (OUTPUT): the frequency loop gives
/// each frequency the sink its records go to, the files themselves or a worker's block of
/// records (record_block.h), so the files never learn which thread formats their records.
class RecordSink {
 public:
  /// Room for a record of `length` characters for `file`, to be formatted in place;
  /// finish_record with the end of what was put there adds CR LF. A failure reports the
  /// statement at `where`.
  char* start_record(OutputFile& file, std::size_t length,
                     std::source_location where = std::source_location::current()) {
    return start(file, length, where);
  }
  void finish_record(OutputFile& file, char* end) { finish(file, end); }

 protected:
  RecordSink() = default;
  RecordSink(const RecordSink&) = default;
  RecordSink& operator=(const RecordSink&) = default;
  // Not deleted through this interface: a sink lives on the stack of the loop that gives it.
  ~RecordSink() = default;

 private:
  virtual char* start(OutputFile& file, std::size_t length, std::source_location where) = 0;
  virtual void finish(OutputFile& file, char* end) = 0;
};

/// Each record straight into its file, as it is formatted: the frequency loop on one thread.
class DirectToFiles final : public RecordSink {
 private:
  char* start(OutputFile& file, std::size_t length, std::source_location where) override {
    return file.start_record(length, where);
  }
  void finish(OutputFile& file, char* end) override { file.finish_record(end); }
};

}  // namespace tavro
