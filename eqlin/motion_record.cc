#include "eqlin/motion_record.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "eqlin/input_error.h"

namespace eqlin {

namespace {

constexpr std::string_view blanks = " \t\r,";

// The items of a line, split at blanks and commas.
std::vector<std::string_view> items_of(std::string_view line) {
  std::vector<std::string_view> items;
  std::size_t at = 0;
  while ((at = line.find_first_not_of(blanks, at)) != std::string_view::npos) {
    const std::size_t end = std::min(line.find_first_of(blanks, at), line.size());
    items.push_back(line.substr(at, end - at));
    at = end;
  }
  return items;
}

std::optional<double> real_of(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::string copy(text);
  for (char& c : copy)
    if (c == 'D' || c == 'd') c = 'E';  // Fortran's double-precision exponent
  double value = 0;
  const auto [end, error] = std::from_chars(copy.data(), copy.data() + copy.size(), value);
  if (error != std::errc() || end != copy.data() + copy.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::optional<std::size_t> count_of(std::string_view text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A count line's two values as written, and whether its words (NPTS, DT) say that it is one.
struct CountItems {
  std::string_view npts, dt;
  bool named;
};

bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

// "NPTS=  4000, DT= .01000 SEC" (also "NPTS = 4000", "NPTS=4000 DT=0.01").
// `text` keeps the line with '=' as a blank, which the items point into.
std::optional<CountItems> named_counts(std::string_view line, std::string& text) {
  text.clear();
  for (char c : line) text += c == '=' ? ' ' : c;
  const auto items = items_of(text);
  if (items.size() < 4 || !same_word(items[0], "NPTS") || !same_word(items[2], "DT"))
    return std::nullopt;
  if (items.size() > 5 || (items.size() == 5 && !same_word(items[4], "SEC"))) return std::nullopt;
  return CountItems{items[1], items[3], true};
}

// "4000   0.0100", optionally followed by "NPTS, DT".
std::optional<CountItems> numeric_counts(std::string_view line, bool words_allowed) {
  const auto items = items_of(line);
  if (items.size() != 2 && !(words_allowed && items.size() == 4 && same_word(items[2], "NPTS") &&
                             same_word(items[3], "DT")))
    return std::nullopt;
  return CountItems{items[0], items[1], items.size() == 4};
}

std::string shown(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

[[noreturn]] void fail_on_line(const std::string& file, std::size_t line, const std::string& what) {
  throw InputError(file + ":" + std::to_string(line) + ": " + what);
}

}  // namespace

MotionRecord read_motion_record(const std::filesystem::path& path) {
  const std::string file = path.string();
  require_regular_file(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(file + ": cannot be opened");

  std::string line, text;
  std::size_t number = 0;
  struct Counts {
    std::size_t npts;
    double dt;
  };
  std::optional<Counts> counts;
  bool one_per_line = false;
  // The count line: the first line in the solver's layout, else among the AT2 header lines.
  constexpr std::size_t header_search = 10;
  while (!counts && number < header_search && std::getline(in, line)) {
    ++number;
    std::optional<CountItems> items =
        number == 1 ? numeric_counts(line, false) : named_counts(line, text);
    if (!items && number > 1) items = numeric_counts(line, true);
    if (!items) continue;
    const auto npts = count_of(items->npts);
    const auto dt = real_of(items->dt);
    if (npts && dt) {
      counts = Counts{*npts, *dt};
      one_per_line = number == 1;
      continue;
    }
    // Two bare numbers may be a header's text; a line that names NPTS and DT is the count line.
    if (!items->named) continue;
    if (!npts)
      fail_on_line(file, number,
                   "NPTS must be a whole number of samples from 1 to " +
                       std::to_string(max_record_samples) + ", not '" + std::string(items->npts) +
                       "'");
    fail_on_line(file, number,
                 "DT must be a finite number of seconds, not '" + std::string(items->dt) + "'");
  }
  if (!counts)
    throw InputError(file +
                     ": no line with the number of samples and the interval (\"NPTS=  "
                     "4000, DT= .01000 SEC\", \"4000 0.01\") in its first " +
                     std::to_string(header_search) + " lines");
  const std::size_t count_line = number;
  if (counts->npts == 0) fail_on_line(file, count_line, "NPTS must be at least 1");
  if (counts->npts > max_record_samples)
    fail_on_line(file, count_line,
                 "NPTS = " + std::to_string(counts->npts) + " is more than the " +
                     std::to_string(max_record_samples) + " samples a record may hold");
  if (!(counts->dt > 0)) fail_on_line(file, count_line, "DT must be positive");
  if (counts->dt < min_record_dt || counts->dt > max_record_dt)
    fail_on_line(file, count_line,
                 "DT = " + shown(counts->dt) + " s is outside the " + shown(min_record_dt) +
                     " to " + shown(max_record_dt) + " s a record's interval may be");

  MotionRecord record;
  record.file = file;
  record.dt = counts->dt;
  record.acceleration_g.reserve(counts->npts);
  while (std::getline(in, line)) {
    ++number;
    auto items = items_of(line);
    if (one_per_line && items.size() > 1) items.resize(1);
    for (std::string_view item : items) {
      const auto value = real_of(item);
      if (!value) fail_on_line(file, number, "not a number: '" + std::string(item) + "'");
      if (std::abs(*value) > max_record_sample)
        fail_on_line(file, number,
                     "the sample " + std::string(item) + " is beyond the " +
                         shown(max_record_sample) + " (in either sign) a record may hold");
      if (record.acceleration_g.size() == counts->npts)
        fail_on_line(file, number, "more samples than NPTS = " + std::to_string(counts->npts));
      record.acceleration_g.push_back(*value);
    }
  }
  if (in.bad()) throw InputError(file + ": read error");
  if (record.acceleration_g.size() < counts->npts)
    fail_on_line(file, number,
                 "NPTS = " + std::to_string(counts->npts) + " but the file holds " +
                     std::to_string(record.acceleration_g.size()) + " samples");
  if (std::all_of(record.acceleration_g.begin(), record.acceleration_g.end(),
                  [](double a) { return a == 0; }))
    throw InputError(file +
                     ": every sample is zero: the site's response would be zero and its "
                     "spectral ratios undefined");
  return record;
}

}  // namespace eqlin
