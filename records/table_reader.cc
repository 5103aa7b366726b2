#include "records/table_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "records/motion_text.h"

namespace records {

namespace {

// Blank lines and comments are no part of a table or a column.
bool skipped(const std::vector<std::string_view>& items) {
  return items.empty() || items.front().front() == '#';
}

bool all_numbers(const std::vector<std::string_view>& items) {
  return std::all_of(items.begin(), items.end(),
                     [](std::string_view item) { return parse_number(item).has_value(); });
}

// A value in its shortest form that reads back the same, for messages.
std::string shortest(double value) {
  std::array<char, 32> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  return std::string(text.data(), end);
}

std::string_view trimmed(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

// `decimal`'s digits in units of 10^exponent (exponent at most decimal's), if within 64 bits.
std::optional<std::int64_t> in_units_of(Decimal decimal, int exponent) {
  std::int64_t digits = decimal.digits;
  for (int e = exponent; e < decimal.exponent; ++e)
    if (__builtin_mul_overflow(digits, 10, &digits)) return std::nullopt;
  return digits;
}

// (t_last - t_first) / (rows - 1) from the times as printed: the exact decimal quotient,
// correctly rounded once, when the rows divide the span (every exactly printed grid); else in
// double precision.
double interval_of(std::string_view first, std::string_view last, double t_first, double t_last,
                   std::size_t rows) {
  const auto a = parse_decimal(first), b = parse_decimal(last);
  const auto steps = static_cast<std::int64_t>(rows - 1);
  if (a && b) {
    const int exponent = std::min(a->exponent, b->exponent);
    const auto from = in_units_of(*a, exponent), to = in_units_of(*b, exponent);
    std::int64_t span = 0;
    if (from && to && !__builtin_sub_overflow(*to, *from, &span) && span % steps == 0)
      if (const auto dt =
              parse_number(std::to_string(span / steps) + "e" + std::to_string(exponent)))
        return *dt;
  }
  return (t_last - t_first) / static_cast<double>(steps);
}

// A table's times as read: each row's time, line and the exponent of its last printed digit.
struct Times {
  std::vector<double> values;
  std::vector<int> lines;
  std::vector<std::int16_t> last_digits;
  std::string first, last;  // the end times as printed

  void add(double time, std::string_view text, int line) {
    values.push_back(time);
    lines.push_back(line);
    const auto decimal = parse_decimal(text);
    // Digits beyond 18 are finer than a double: the arithmetic's tolerance governs.
    last_digits.push_back(static_cast<std::int16_t>(decimal ? decimal->exponent : -400));
    if (values.size() == 1) first = std::string(text);
    last = std::string(text);
  }
  double unit(std::size_t k) const { return std::pow(10.0, last_digits[k]); }
};

ReadResult time_failure(ReadResult result, LayoutFailure failure, const Times& times, std::size_t k,
                        double expected = 0) {
  result.expected_time = expected;
  return failed(std::move(result), failure, times.lines[k], shortest(times.values[k]));
}

// The interval of a table from its times, each checked as record_reader.h says.
ReadResult checked_times(ReadResult result, const Times& times, const RecordLayout& limits) {
  const std::vector<double>& t = times.values;
  const std::size_t n = t.size();
  if (n < 2) return failed(std::move(result), LayoutFailure::single_row, times.lines[0]);
  for (std::size_t k = 1; k < n; ++k)
    if (!(t[k] > t[k - 1]))
      return time_failure(std::move(result), LayoutFailure::time_not_increasing, times, k);
  const auto arithmetic = [](double step, double a, double b) {
    return std::max(1e-6 * step, 4 * std::numeric_limits<double>::epsilon() *
                                     std::max(std::abs(a), std::abs(b)));
  };

  // Each step against the first, both as printed.
  const double first_step = t[1] - t[0];
  const auto step_off = [&](std::size_t k, std::size_t j) {
    const double reference = t[j] - t[j - 1];
    const double printed =
        (times.unit(k) + times.unit(k - 1) + times.unit(j) + times.unit(j - 1)) / 2;
    const double tolerance =
        std::min(std::max(printed, arithmetic(reference, t[k], t[j])), reference / 2);
    return std::abs(t[k] - t[k - 1] - reference) > tolerance;
  };
  for (std::size_t k = 2; k < n; ++k)
    if (step_off(k, 1)) {
      // The first step is the odd one when the next two agree.
      if (k == 2 && n > 3 && !step_off(3, 2)) {
        result.dt = t[2] - t[1];
        return time_failure(std::move(result), LayoutFailure::time_not_uniform, times, 1,
                            t[0] + (t[2] - t[1]));
      }
      result.dt = first_step;
      return time_failure(std::move(result), LayoutFailure::time_not_uniform, times, k,
                          t[k - 1] + first_step);
    }

  const double dt = interval_of(times.first, times.last, t.front(), t.back(), n);
  result.dt = dt;
  if (!(dt >= limits.min_dt && dt <= limits.max_dt))
    return failed(std::move(result), Failure::dt_outside_limits, times.lines[1], shortest(dt));
  // Each time against the uniform grid from the first: a step that drifts.
  const double ends = std::max(times.unit(0), times.unit(n - 1));
  for (std::size_t k = 1; k < n; ++k) {
    const double expected = t[0] + static_cast<double>(k) * dt;
    const double printed = (times.unit(k) + ends) / 2;
    const double tolerance = std::min(std::max(printed, arithmetic(dt, t[k], expected)), dt / 4);
    if (std::abs(t[k] - expected) > tolerance)
      return time_failure(std::move(result), LayoutFailure::time_not_uniform, times, k, expected);
  }
  return result;
}

}  // namespace

std::optional<FileLayout> table_layout_of(std::istream& in) {
  NumberedLines lines(in);
  std::string line;
  int header = 0;
  std::optional<FileLayout> found;
  // The first row is a bare count line: the next row must pass its time to make it a table's.
  bool count_row = false;
  double count_row_time = 0;
  while (!(found && !count_row && lines.number() >= count_line_search) && lines.next(line)) {
    if (lines.number() <= count_line_search) {
      const auto count = parse_count_line(line);
      if (count && count->form != CountForm::bare) return std::nullopt;  // an AT2 record's
    }
    const auto items = split_items(line);
    if (skipped(items)) continue;
    const bool numbers = all_numbers(items);
    if (!found) {
      if (!numbers) {
        if (++header == count_line_search) return std::nullopt;
        continue;
      }
      if (items.size() == 1) {
        found = FileLayout::column;
      } else if (items.size() == 2) {
        found = FileLayout::table;
        const auto npts = parse_count(items[0]);
        count_row = npts && *npts >= 1;
        count_row_time = parse_number(items[0]).value_or(0);
      } else {
        return std::nullopt;
      }
    } else if (count_row) {
      if (!numbers || items.size() != 2 || !(parse_number(items[0]).value_or(0) > count_row_time))
        return std::nullopt;
      count_row = false;
    }
  }
  if (count_row) return std::nullopt;
  return found;
}

ReadResult read_table(std::istream& in, FileLayout layout, const RecordLayout& limits) {
  ReadResult result;
  result.layout = layout;
  const bool table = layout == FileLayout::table;
  const std::size_t width = table ? 2 : 1;
  NumberedLines lines(in);
  std::string line;
  Times times;
  bool started = false;
  double peak = -1;
  while (lines.next(line)) {
    const auto items = split_items(line);
    if (skipped(items)) continue;
    const int at = lines.number();
    if (!started) {
      if (!all_numbers(items)) continue;  // the header's text
      started = true;
      if (table && limits.given_dt)
        return failed(std::move(result), LayoutFailure::dt_not_applicable, at);
      if (!table) {
        if (!limits.given_dt) return failed(std::move(result), LayoutFailure::no_interval, at);
        const double dt = *limits.given_dt;
        result.dt = dt;
        if (!(dt > 0)) return failed(std::move(result), Failure::dt_not_positive, at, shortest(dt));
        if (dt < limits.min_dt || dt > limits.max_dt)
          return failed(std::move(result), Failure::dt_outside_limits, at, shortest(dt));
      }
    }
    std::array<double, 2> values{};
    for (std::size_t i = 0; i < items.size(); ++i) {
      const auto value = parse_number(items[i]);
      if (!value) return failed(std::move(result), Failure::bad_sample, at, items[i]);
      if (i < values.size()) values[i] = *value;
    }
    if (items.size() != width)
      return failed(std::move(result), LayoutFailure::bad_row, at, trimmed(line));
    if (result.npts == limits.max_samples)
      return failed(std::move(result), Failure::npts_beyond_limit, at);
    const double sample = values[width - 1];
    if (std::abs(sample) > limits.max_abs_sample)
      return failed(std::move(result), Failure::sample_beyond_limit, at, items.back());
    result.samples.push_back(sample);
    if (limits.keep_sample_lines) result.sample_lines.push_back(at);
    if (std::abs(sample) > peak) {
      peak = std::abs(sample);
      result.peak_line = at;
    }
    if (table) times.add(values[0], items[0], at);
    ++result.npts;
  }
  if (lines.bad()) return failed(std::move(result), Failure::read_error, lines.number() + 1);
  if (result.samples.empty())
    return failed(std::move(result), Failure::no_count_line, lines.number());
  if (!table) return result;
  return checked_times(std::move(result), times, limits);
}

}  // namespace records
