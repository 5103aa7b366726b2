/*
 * Reads a three-line parameter text into a DulmInput, stopping with a DulmError at the first thing
 * wrong. Each line is split into an exact number of items, the items are converted to names or
 * numbers, and the values are checked before the next line is read. That order matters because the
 * messages take their line number from the reader, which stands at the line last read. The period
 * count used for the limit check is a separate function, so the rounding rule is kept in one
 * place.
 */
#include "spectrum/dulm_input.h"

#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "spectrum/dulm_error.h"
#include "spectrum/text_lines.h"

namespace spectrum {

namespace {

// The caller owns `line` and must keep it alive and unchanged while it uses the returned items. A
// missing line is reported one past the last line read, since the reader has not advanced onto it.
std::vector<std::string_view> line_items(LineReader& reader, std::string& line, int expected,
                                         const char* what) {
  auto next = reader.next();
  if (!next)
    throw DulmError(reader.name(), reader.line_number() + 1,
                    std::string("the line is missing; it should give ") + what);
  // Moved out before splitting: views into `next` would dangle once this function returns.
  line = std::move(*next);
  auto items = split_items(line);
  if (static_cast<int>(items.size()) != expected)
    throw DulmError(reader.name(), reader.line_number(),
                    "expected " + std::to_string(expected) + " items (" + what + "), found " +
                        std::to_string(items.size()));
  return items;
}

double real_item(const LineReader& reader, std::string_view item, const char* what) {
  const auto value = parse_real(item);
  if (!value)
    throw DulmError(reader.name(), reader.line_number(),
                    std::string(what) + " is not a number: \"" + std::string(item) + "\"");
  return *value;
}

// Stays 64 bits wide so that the caller can check the range before narrowing.
std::int64_t whole_item(const LineReader& reader, std::string_view item, const char* what) {
  const auto value = parse_whole(item);
  if (!value)
    throw DulmError(reader.name(), reader.line_number(),
                    std::string(what) + " is not a whole number: \"" + std::string(item) + "\"");
  return *value;
}

// %g keeps messages short: 0.01 is shown as 0.01, where std::to_string would give 0.010000.
std::string shown(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

// Rounds down to whole steps: 2.5 with a step of 1 gives 2. In doubles 0.3 / 0.1 is
// 2.9999999999999996, which the margin lifts just above 3, so the result is 3 and not 2. The step
// must not be zero.
std::int64_t period_count(double longest_period, double period_step) {
  // 2 / 0.01 may come out a hair below 200; a relative margin keeps the last whole step.
  const double count = std::floor(longest_period / period_step * (1 + 1e-9));
  // A quotient beyond any count, infinite or not a number, is not converted: that is undefined.
  if (!(count < 0x1p62)) return count_beyond_range;
  // Below 2^62 the floored quotient fits a signed 64-bit integer with room to spare.
  return static_cast<std::int64_t>(count);
}

DulmInput read_dulm_input(const std::filesystem::path& path, const std::string& name) {
  LineReader reader(path, name);
  DulmInput input;
  // One string per line: the items are views into it.
  std::string line1, line2, line3;

  auto names = line_items(reader, line1, 2, "the history file and the spectrum file");
  input.history_file = std::string(names[0]);
  input.spectrum_file = std::string(names[1]);

  auto periods =
      line_items(reader, line2, 4, "longest period, longest period again, period step, damping");
  input.longest_period = real_item(reader, periods[0], "the longest period");
  const double period_again = real_item(reader, periods[1], "the second period");
  input.period_step = real_item(reader, periods[2], "the period step");
  input.damping = real_item(reader, periods[3], "the damping ratio");
  // Checked before the division in period_count, which relies on a positive step.
  if (input.period_step <= 0)
    throw DulmError(name, reader.line_number(),
                    "the period step must be greater than 0: " + shown(input.period_step));
  // The comparison is exact, with no tolerance.
  if (input.longest_period != period_again)
    throw DulmError(name, reader.line_number(),
                    "the two period values differ: " + shown(input.longest_period) + " and " +
                        shown(period_again));
  // Equal values pass and give a single period.
  if (input.longest_period < input.period_step)
    throw DulmError(name, reader.line_number(),
                    "the longest period " + shown(input.longest_period) +
                        " is shorter than the period step " + shown(input.period_step));
  if (period_count(input.longest_period, input.period_step) > period_limit)
    throw DulmError(name, reader.line_number(),
                    "more than " + std::to_string(period_limit) + " periods from " +
                        shown(input.period_step) + " to " + shown(input.longest_period));
  // Written as a negated range so that a NaN, for which both comparisons are false, is rejected
  // too. 0 is accepted, 1 is not.
  if (!(input.damping >= 0 && input.damping < 1))
    throw DulmError(
        name, reader.line_number(),
        "the damping ratio must be at least 0 and less than 1: " + shown(input.damping));

  auto counts = line_items(reader, line3, 3,
                           "largest number of samples, number of header lines, scale factor");
  input.max_samples = whole_item(reader, counts[0], "the largest number of samples");
  const std::int64_t header_lines = whole_item(reader, counts[1], "the number of header lines");
  input.scale = real_item(reader, counts[2], "the scale factor");
  if (input.max_samples < 1 || input.max_samples > sample_limit)
    throw DulmError(name, reader.line_number(),
                    "the largest number of samples must be from 1 to " +
                        std::to_string(sample_limit) + ": " + std::to_string(input.max_samples));
  // The last header line gives the number of samples and the interval, so there is one at least.
  if (header_lines < 1 || header_lines > header_line_limit)
    throw DulmError(name, reader.line_number(),
                    "the number of header lines must be from 1 to " +
                        std::to_string(header_line_limit) + ": " + std::to_string(header_lines));
  // Narrowed only after the range check, which ran on the 64-bit value.
  input.header_lines = static_cast<int>(header_lines);

  // Rodeda writes the file anew; lines after the third are left from a writer that appended.
  while (auto rest = reader.next()) {
    // Lines without items are passed over, so trailing blank lines do no harm.
    if (!split_items(*rest).empty())
      throw DulmError(name, reader.line_number(),
                      "unexpected text after the third line (was the file written twice?)");
  }
  return input;
}

}  // namespace spectrum
