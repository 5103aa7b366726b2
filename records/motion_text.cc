#include "records/motion_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

namespace records {

namespace {

constexpr std::string_view separators = " \t\r,";

// from_chars takes no plus sign; a written "+" is common in data files.
std::string_view without_plus(std::string_view text) {
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+')
    text.remove_prefix(1);
  return text;
}

bool same_word(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
  return true;
}

// The named form's items: '=' is a separator of its own, so "NPTS=4000" and "NPTS = 4000"
// both give NPTS, =, 4000.
std::vector<std::string_view> named_items(std::string_view line) {
  std::vector<std::string_view> items;
  std::size_t at = 0;
  while ((at = line.find_first_not_of(separators, at)) != std::string_view::npos) {
    std::size_t end = line[at] == '=' ? at + 1 : line.find_first_of(" \t\r,=", at);
    end = std::min(end, line.size());
    items.push_back(line.substr(at, end - at));
    at = end;
  }
  return items;
}

}  // namespace

std::vector<std::string_view> split_items(std::string_view line) {
  std::vector<std::string_view> items;
  std::size_t at = 0;
  while ((at = line.find_first_not_of(separators, at)) != std::string_view::npos) {
    const std::size_t end = std::min(line.find_first_of(separators, at), line.size());
    items.push_back(line.substr(at, end - at));
    at = end;
  }
  return items;
}

std::optional<double> parse_number(std::string_view text) {
  text = without_plus(text);
  if (text.empty()) return std::nullopt;
  // from_chars would also read "inf" and "nan", which no data file means.
  const char first = text.front() == '-' && text.size() > 1 ? text[1] : text.front();
  if (!(first == '.' || (first >= '0' && first <= '9'))) return std::nullopt;
  std::string copy(text);
  std::replace_if(
      copy.begin(), copy.end(), [](char c) { return c == 'D' || c == 'd'; }, 'E');
  double value = 0;
  const auto [end, error] = std::from_chars(copy.data(), copy.data() + copy.size(), value);
  if (error != std::errc{} || end != copy.data() + copy.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::optional<std::int64_t> parse_count(std::string_view text) {
  text = without_plus(text);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<Decimal> parse_decimal(std::string_view text) {
  if (!parse_number(text)) return std::nullopt;
  text = without_plus(text);
  const bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  // Far beyond the digits of any number a record writes, and within every int below.
  constexpr int max_digits = 18, max_written = 10'000;
  Decimal decimal;
  int significant = 0, fraction = 0;
  bool after_point = false;
  std::size_t at = 0;
  for (; at < text.size() && (text[at] == '.' || (text[at] >= '0' && text[at] <= '9')); ++at) {
    if (text[at] == '.') {
      after_point = true;
      continue;
    }
    if (significant > 0 || text[at] != '0') ++significant;
    if (significant > max_digits || fraction >= max_written) return std::nullopt;
    decimal.digits = decimal.digits * 10 + (text[at] - '0');
    if (after_point) ++fraction;
  }
  std::int64_t exponent = 0;
  if (at < text.size()) {
    const auto written = parse_count(text.substr(at + 1));
    if (!written || *written > max_written || *written < -max_written) return std::nullopt;
    exponent = *written;
  }
  decimal.exponent = static_cast<int>(exponent) - fraction;
  if (negative) decimal.digits = -decimal.digits;
  return decimal;
}

std::optional<CountLine> parse_count_line(std::string_view line) {
  const auto named = named_items(line);
  // NPTS = n DT = dt [SEC]
  if (named.size() >= 6 && same_word(named[0], "NPTS") && named[1] == "=" &&
      same_word(named[3], "DT") && named[4] == "=" &&
      (named.size() == 6 || (named.size() == 7 && same_word(named[6], "SEC"))))
    return CountLine{named[2], named[5], CountForm::named};
  const auto items = split_items(line);
  if (items.size() == 4 && same_word(items[2], "NPTS") && same_word(items[3], "DT"))
    return CountLine{items[0], items[1], CountForm::trailing_words};
  if (items.size() == 2) return CountLine{items[0], items[1], CountForm::bare};
  return std::nullopt;
}

}  // namespace records
