#include "records/record_reader.h"

#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "records/table_reader.h"

namespace records {

const char* failure_name(Failure failure) {
  switch (failure) {
    case Failure::none:
      return "none";
    case Failure::header_cut:
      return "header_cut";
    case Failure::no_count_line:
      return "no_count_line";
    case Failure::bad_npts:
      return "bad_npts";
    case Failure::bad_dt:
      return "bad_dt";
    case Failure::npts_below_one:
      return "npts_below_one";
    case Failure::npts_beyond_limit:
      return "npts_beyond_limit";
    case Failure::dt_not_positive:
      return "dt_not_positive";
    case Failure::dt_outside_limits:
      return "dt_outside_limits";
    case Failure::too_many_samples:
      return "too_many_samples";
    case Failure::bad_sample:
      return "bad_sample";
    case Failure::sample_beyond_limit:
      return "sample_beyond_limit";
    case Failure::too_few_samples:
      return "too_few_samples";
    case Failure::read_error:
      return "read_error";
  }
  return "unknown";
}

const char* failure_name(LayoutFailure failure) {
  switch (failure) {
    case LayoutFailure::none:
      return "none";
    case LayoutFailure::dt_not_applicable:
      return "dt_not_applicable";
    case LayoutFailure::no_interval:
      return "no_interval";
    case LayoutFailure::bad_row:
      return "bad_row";
    case LayoutFailure::single_row:
      return "single_row";
    case LayoutFailure::time_not_increasing:
      return "time_not_increasing";
    case LayoutFailure::time_not_uniform:
      return "time_not_uniform";
  }
  return "unknown";
}

namespace {

using Lines = NumberedLines;

// The count line of a layout told by content; nothing when none is found.
std::optional<CountLine> search_count_line(Lines& lines, std::string& line) {
  while (lines.number() < count_line_search && lines.next(line)) {
    const auto count = parse_count_line(line);
    if (!count || (lines.number() == 1 && count->form != CountForm::bare)) continue;
    if (count->form != CountForm::bare || (parse_count(count->npts) && parse_number(count->dt)))
      return count;
  }
  return std::nullopt;
}

// The AT2 and EXTERN.TH layouts; `count_line` is where the count line was found.
ReadResult read_counted(std::istream& in, const RecordLayout& layout, int& count_line) {
  ReadResult result;
  Lines lines(in);
  std::string line;
  std::optional<CountLine> count;
  if (layout.header_lines > 0) {
    while (lines.number() < layout.header_lines)
      if (!lines.next(line)) {
        if (lines.bad()) return failed(std::move(result), Failure::read_error, lines.number() + 1);
        return failed(std::move(result), Failure::header_cut, lines.number() + 1);
      }
    count = parse_count_line(line);
    if (count && count->form == CountForm::bare) count.reset();
  } else {
    count = search_count_line(lines, line);
  }
  if (!count) {
    if (lines.bad()) return failed(std::move(result), Failure::read_error, lines.number() + 1);
    return failed(std::move(result), Failure::no_count_line, lines.number());
  }
  count_line = lines.number();
  result.form = count->form;
  const auto npts = parse_count(count->npts);
  if (!npts) return failed(std::move(result), Failure::bad_npts, count_line, count->npts);
  result.npts = *npts;
  const auto dt = parse_number(count->dt);
  if (!dt) return failed(std::move(result), Failure::bad_dt, count_line, count->dt);
  result.dt = *dt;
  if (*npts < 1) return failed(std::move(result), Failure::npts_below_one, count_line, count->npts);
  if (*npts > layout.max_samples)
    return failed(std::move(result), Failure::npts_beyond_limit, count_line, count->npts);
  if (!(*dt > 0)) return failed(std::move(result), Failure::dt_not_positive, count_line, count->dt);
  if (*dt < layout.min_dt || *dt > layout.max_dt)
    return failed(std::move(result), Failure::dt_outside_limits, count_line, count->dt);

  // The solver's layout: one sample a line, the rest of the line a comment.
  const bool one_per_line = layout.header_lines == 0 && count_line == 1;
  if (one_per_line) result.layout = FileLayout::solver;
  const auto wanted = static_cast<std::size_t>(*npts);
  result.samples.reserve(wanted);
  if (layout.keep_sample_lines) result.sample_lines.reserve(wanted);
  int last_sample_line = count_line;
  double peak = -1;
  while (lines.next(line)) {
    auto items = split_items(line);
    if (one_per_line && items.size() > 1) items.resize(1);
    for (std::string_view item : items) {
      if (result.samples.size() == wanted)
        return failed(std::move(result), Failure::too_many_samples, lines.number(), item);
      const auto value = parse_number(item);
      if (!value) return failed(std::move(result), Failure::bad_sample, lines.number(), item);
      if (std::abs(*value) > layout.max_abs_sample)
        return failed(std::move(result), Failure::sample_beyond_limit, lines.number(), item);
      result.samples.push_back(*value);
      if (layout.keep_sample_lines) result.sample_lines.push_back(lines.number());
      last_sample_line = lines.number();
      if (std::abs(*value) > peak) {
        peak = std::abs(*value);
        result.peak_line = lines.number();
      }
    }
  }
  if (lines.bad()) return failed(std::move(result), Failure::read_error, lines.number() + 1);
  if (result.samples.size() < wanted)
    return failed(std::move(result), Failure::too_few_samples, last_sample_line);
  return result;
}

}  // namespace

ReadResult read_record(std::istream& in, const RecordLayout& layout) {
  int count_line = 0;
  ReadResult result = read_counted(in, layout, count_line);
  if (layout.header_lines > 0 || !layout.tables_and_columns) return result;
  if (result) {
    if (layout.given_dt)
      return failed(std::move(result), LayoutFailure::dt_not_applicable, count_line);
    return result;
  }
  if (result.failure == Failure::read_error) return result;
  // A file that is not AT2 or EXTERN.TH, read again from its start.
  const auto from_start = [&in] {
    in.clear();
    return static_cast<bool>(in.seekg(0));
  };
  if (!from_start()) return result;
  const auto table = table_layout_of(in);
  if (!table || !from_start()) return result;
  return read_table(in, *table, layout);
}

}  // namespace records
