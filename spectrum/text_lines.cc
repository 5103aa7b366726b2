/*
 * Takes a text file apart into lines, lines into items and items into numbers. Trouble with the
 * file itself throws a DulmError carrying its name, while text that is not a number only gives
 * nothing, leaving the caller to report it. The items are views into the line passed in, so that
 * line must outlive them.
 */
#include "spectrum/text_lines.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "spectrum/dulm_error.h"

namespace spectrum {

LineReader::LineReader(const std::filesystem::path& path, std::string name)
    : name_(std::move(name)) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) throw DulmError(name_, "the file is missing");
  // On POSIX systems opening a folder can succeed and fail only at the first read, so it is
  // refused beforehand.
  if (std::filesystem::is_directory(path, ec)) throw DulmError(name_, "is a folder, not a file");
  in_.open(path, std::ios::binary);
  if (!in_) throw DulmError(name_, "the file cannot be read");
}

std::optional<std::string> LineReader::next() {
  std::string line;
  if (!std::getline(in_, line)) {
    // line_number_ counts the lines already returned, so the line that failed is one further on.
    if (in_.bad()) throw DulmError(name_, line_number_ + 1, "the file cannot be read");
    return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  ++line_number_;
  return line;
}

std::vector<std::string_view> split_items(std::string_view line) {
  std::vector<std::string_view> items;
  std::size_t pos = 0;
  while (pos < line.size()) {
    // Runs of blanks are skipped whole, so no item is empty: " 1\t 2 " gives "1" and "2".
    const std::size_t start = line.find_first_not_of(" \t\r", pos);
    if (start == std::string_view::npos) break;
    std::size_t end = line.find_first_of(" \t\r", start);
    if (end == std::string_view::npos) end = line.size();
    items.push_back(line.substr(start, end - start));
    pos = end;
  }
  return items;
}

namespace {

// from_chars takes no plus sign; a written "+" is common in data files.
std::string_view without_plus(std::string_view text) {
  // "+-3" keeps its plus, so that from_chars refuses it instead of reading -3.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+')
    text.remove_prefix(1);
  return text;
}

}  // namespace

std::optional<double> parse_real(std::string_view text) {
  text = without_plus(text);
  if (text.empty()) return std::nullopt;
  // from_chars would also read "inf" and "nan", which no data file means.
  const char first = text.front() == '-' && text.size() > 1 ? text[1] : text.front();
  if (!(first == '.' || (first >= '0' && first <= '9'))) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses "1.5x", where from_chars stops at the x.
  if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::optional<std::int64_t> parse_whole(std::string_view text) {
  text = without_plus(text);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "2.0" gives nothing because reading stops at the point; a number too large for 64 bits sets
  // ec.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace spectrum
