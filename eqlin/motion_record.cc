#include "eqlin/motion_record.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "eqlin/input_error.h"
#include "records/record_reader.h"

namespace eqlin {

namespace {

std::string shown(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// eqlin's wording of the shared reader's failures, "FILE:LINE: what".
[[noreturn]] void report(const std::string& file, const records::ReadResult& result) {
  using records::Failure;
  const std::string where = file + ":" + std::to_string(result.line) + ": ";
  const std::string npts = std::to_string(result.npts);
  const std::string whole_number = "NPTS must be a whole number of samples from 1 to " +
                                   std::to_string(max_record_samples) + ", not '" + result.item +
                                   "'";
  switch (result.failure) {
    case Failure::none:
    case Failure::header_cut:
    case Failure::no_count_line:
      throw InputError(file +
                       ": no line with the number of samples and the interval (\"NPTS=  "
                       "4000, DT= .01000 SEC\", \"4000 0.01\") in its first " +
                       std::to_string(records::count_line_search) + " lines");
    case Failure::bad_npts:
      throw InputError(where + whole_number);
    case Failure::bad_dt:
      throw InputError(where + "DT must be a finite number of seconds, not '" + result.item + "'");
    case Failure::npts_below_one:
      throw InputError(where + (result.npts < 0 ? whole_number : "NPTS must be at least 1"));
    case Failure::npts_beyond_limit:
      throw InputError(where + "NPTS = " + npts + " is more than the " +
                       std::to_string(max_record_samples) + " samples a record may hold");
    case Failure::dt_not_positive:
      throw InputError(where + "DT must be positive");
    case Failure::dt_outside_limits:
      throw InputError(where + "DT = " + shown(result.dt) + " s is outside the " +
                       shown(min_record_dt) + " to " + shown(max_record_dt) +
                       " s a record's interval may be");
    case Failure::too_many_samples:
      throw InputError(where + "more samples than NPTS = " + npts);
    case Failure::bad_sample:
      throw InputError(where + "not a number: '" + result.item + "'");
    case Failure::sample_beyond_limit:
      throw InputError(where + "the sample " + result.item + " is beyond the " +
                       shown(max_record_sample) + " (in either sign) a record may hold");
    case Failure::too_few_samples:
      throw InputError(where + "NPTS = " + npts + " but the file holds " +
                       std::to_string(result.samples.size()) + " samples");
    case Failure::read_error:
      throw InputError(file + ": read error");
  }
  throw InputError(file + ": cannot be read");
}

}  // namespace

MotionRecord read_motion_record(const std::filesystem::path& path) {
  const std::string file = path.string();
  require_regular_file(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(file + ": cannot be opened");

  records::RecordLayout layout;
  layout.max_samples = static_cast<std::int64_t>(max_record_samples);
  layout.min_dt = min_record_dt;
  layout.max_dt = max_record_dt;
  layout.max_abs_sample = max_record_sample;
  records::ReadResult result = records::read_record(in, layout);
  if (!result) report(file, result);
  if (std::all_of(result.samples.begin(), result.samples.end(), [](double a) { return a == 0; }))
    throw InputError(file +
                     ": every sample is zero: the site's response would be zero and its "
                     "spectral ratios undefined");
  return MotionRecord(result.dt, std::move(result.samples), file);
}

}  // namespace eqlin
