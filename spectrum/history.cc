/*
 * Turns a history file into samples and their interval. read_history checks the path, passes the
 * open stream to the records library's reader with a layout made from its arguments, and has
 * message() word a failure, so that it ends as a DulmError naming the file. parse_npts_dt uses the
 * same library on a single header line and plays no part in read_history.
 */
#include "spectrum/history.h"

#include <fstream>
#include <system_error>

#include "records/record_reader.h"
#include "spectrum/dulm_error.h"

namespace spectrum {

namespace {

constexpr const char* expected_counts =
    "expected the number of samples and the interval, as \"NPTS=  4000, DT= .01000 SEC\" or "
    "\"4000   0.0100   NPTS, DT\"";

// DULM's wording of the shared reader's failures, without the "NAME, line N: " it goes after.
std::string message(int header_lines, std::int64_t capacity, const records::ReadResult& result) {
  using records::Failure;
  switch (result.failure) {
    case Failure::none:
    case Failure::header_cut:
      return "the file ends within its " + std::to_string(header_lines) + " header lines";
    case Failure::no_count_line:
    case Failure::bad_npts:
    case Failure::bad_dt:
      return expected_counts;
    // result.npts is shown as the reader parsed it, so a count of 0 ends the message with "at
    // least 1: 0".
    case Failure::npts_below_one:
      return "the number of samples must be at least 1: " + std::to_string(result.npts);
    case Failure::npts_beyond_limit:
      return std::to_string(result.npts) + " samples are more than the " +
             std::to_string(capacity) + " that DULM can hold";
    case Failure::dt_not_positive:
    case Failure::dt_outside_limits:
      return "the interval DT must be greater than 0";
    case Failure::too_many_samples:
      return "more samples than the " + std::to_string(result.npts) + " that NPTS gives";
    case Failure::bad_sample:
    case Failure::sample_beyond_limit:
      return "a sample is not a number: \"" + result.item + "\"";
    case Failure::too_few_samples:
      return "the file ends after " + std::to_string(result.samples.size()) + " of " +
             std::to_string(result.npts) + " samples";
    case Failure::read_error:
      break;
  }
  return "the file cannot be read";
}

}  // namespace

// `counts` is assigned only once both numbers have parsed, so a false return leaves the caller's
// values alone. Neither number is range-checked here.
bool parse_npts_dt(const std::string& line, HeaderCounts& counts) {
  const auto count = records::parse_count_line(line);
  // The library also recognises a bare form of the count line, which is turned down here.
  if (!count || count->form == records::CountForm::bare) return false;
  const auto npts = records::parse_count(count->npts);
  const auto dt = records::parse_number(count->dt);
  if (!npts || !dt) return false;
  counts = {*npts, *dt};
  return true;
}

History read_history(const std::filesystem::path& path, const std::string& name, int header_lines,
                     std::int64_t capacity, std::vector<int>* sample_lines) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) throw DulmError(name, "the file is missing");
  // On POSIX systems a folder can be opened for reading and fails only at the first read, so it is
  // told apart before the open.
  if (std::filesystem::is_directory(path, ec)) throw DulmError(name, "is a folder, not a file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DulmError(name, "the file cannot be read");

  records::RecordLayout layout;
  layout.header_lines = header_lines;
  layout.max_samples = capacity;
  layout.keep_sample_lines = sample_lines != nullptr;
  records::ReadResult result = records::read_record(in, layout);
  if (!result) throw DulmError(name, result.line, message(header_lines, capacity, result));
  // Moved out only after success: a failed read throws above and leaves the caller's vector as it
  // was. run_dulm indexes it in step with the samples.
  if (sample_lines != nullptr) *sample_lines = std::move(result.sample_lines);
  return History{result.dt, std::move(result.samples)};
}

}  // namespace spectrum
