#include "eqlin/motion_record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "eqlin/input_error.h"
#include "records/gravity.h"
#include "records/record_reader.h"

namespace eqlin {

namespace {

std::string shown(double value, const char* form = "%g") {
  char text[32];
  std::snprintf(text, sizeof text, form, value);
  return text;
}

// The wording of what only a table, a column or `dt` can fail.
std::string layout_message(const records::ReadResult& result) {
  using records::LayoutFailure;
  const bool table = result.layout == records::FileLayout::table;
  switch (result.layout_failure) {
    case LayoutFailure::none:
      break;
    case LayoutFailure::dt_not_applicable:
      return table
                 ? "dt does not apply: the file's times give its interval; dt is for a file of "
                   "one sample a line"
                 : "dt does not apply: the file gives its own interval, DT = " + shown(result.dt) +
                       " s; dt is for a file of one sample a line";
    case LayoutFailure::no_interval:
      return "one sample a line and no interval: give it as dt (s) in its [[motion]]";
    case LayoutFailure::bad_row:
      return table
                 ? "a row of time and acceleration holds two numbers, not '" + result.item + "'"
                 : "a file of one sample a line holds one number a line, not '" + result.item + "'";
    case LayoutFailure::single_row:
      return "a table of time and acceleration needs two rows at least, to give its interval";
    case LayoutFailure::time_not_increasing:
      return "the time " + result.item +
             " is not after the row before's: a table's times must increase";
    case LayoutFailure::time_not_uniform:
      return "the time " + result.item + " is off the table's uniform step of " +
             shown(result.dt, "%.10g") + " s (" + shown(result.expected_time, "%.10g") +
             " expected)";
  }
  return "cannot be read";
}

// The wording of the shared failures whose AT2 wording names NPTS or DT, for a table or a
// column; nothing for the others.
std::optional<std::string> table_message(const records::ReadResult& result) {
  using records::Failure;
  const std::string outside = " outside the " + shown(min_record_dt) + " to " +
                              shown(max_record_dt) + " s a record's interval may be";
  switch (result.failure) {
    case Failure::npts_beyond_limit:
      return "more than the " + std::to_string(max_record_samples) + " samples a record may hold";
    case Failure::dt_not_positive:
      return "dt = " + result.item + " s must be positive";
    case Failure::dt_outside_limits:
      return result.layout == records::FileLayout::table
                 ? "the times' step, " + result.item + " s, is" + outside
                 : "dt = " + result.item + " s is" + outside;
    default:
      return std::nullopt;
  }
}

// eqlin's wording of the shared reader's failures, "FILE:LINE: what".
[[noreturn]] void report(const std::string& file, const records::ReadResult& result) {
  using records::Failure;
  const std::string where = file + ":" + std::to_string(result.line) + ": ";
  if (result.layout_failure != records::LayoutFailure::none)
    throw InputError(where + layout_message(result));
  if (result.layout == records::FileLayout::table || result.layout == records::FileLayout::column)
    if (const auto message = table_message(result)) throw InputError(where + *message);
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

// One g in the record's unit (100 g rounds to the double of 980.665 cm/s2).
double g_in(RecordUnits units) {
  switch (units) {
    case RecordUnits::g:
      return 1;
    case RecordUnits::m_per_s2:
      return records::standard_gravity;
    case RecordUnits::cm_per_s2:
      return 100 * records::standard_gravity;
  }
  return 1;
}

const char* unit_name(RecordUnits units) {
  switch (units) {
    case RecordUnits::g:
      return "g";
    case RecordUnits::m_per_s2:
      return "m/s2";
    case RecordUnits::cm_per_s2:
      return "cm/s2";
  }
  return "g";
}

// The smaller units a record above max_record_peak_g may be in.
const char* units_hint(RecordUnits units) {
  switch (units) {
    case RecordUnits::g:
      return "; a record in cm/s2 or m/s2 needs units = \"cm/s2\" or \"m/s2\" in its [[motion]]";
    case RecordUnits::m_per_s2:
      return "; a record in cm/s2 needs units = \"cm/s2\" in its [[motion]]";
    case RecordUnits::cm_per_s2:
      break;
  }
  return ", more than any motion recorded";
}

}  // namespace

MotionRecord read_motion_record(const std::filesystem::path& path, const RecordFormat& format) {
  const std::string file = path.string();
  require_regular_file(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(file + ": cannot be opened");

  records::RecordLayout layout;
  layout.max_samples = static_cast<std::int64_t>(max_record_samples);
  layout.min_dt = min_record_dt;
  layout.max_dt = max_record_dt;
  layout.max_abs_sample = max_record_sample;
  layout.tables_and_columns = true;
  layout.given_dt = format.dt;
  records::ReadResult result = records::read_record(in, layout);
  if (!result) report(file, result);
  std::vector<double>& samples = result.samples;
  if (std::all_of(samples.begin(), samples.end(), [](double a) { return a == 0; }))
    throw InputError(file +
                     ": every sample is zero: the site's response would be zero and its "
                     "spectral ratios undefined");
  // One division by g in the record's unit; a record in g is left as written.
  if (format.units != RecordUnits::g)
    for (double& a : samples) a /= g_in(format.units);
  double peak = 0;
  for (double a : samples) peak = std::max(peak, std::abs(a));
  if (peak > max_record_peak_g)
    throw InputError(file + ":" + std::to_string(result.peak_line) + ": its peak is " +
                     shown(peak, peak < 1000 ? "%.3g" : "%.0f") + " g read as " +
                     unit_name(format.units) + units_hint(format.units));
  return MotionRecord(result.dt, std::move(samples), file);
}

}  // namespace eqlin
