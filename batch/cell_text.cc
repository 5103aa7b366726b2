/*
 * Turns workbook cells into text for the site model files. cell_text() picks the form by the type
 * the cell holds and passes finite numbers to number_text(), which rounds through std::to_chars
 * and rebuilds the digits in plain or exponent form. single_byte_text() works on text already put
 * together, turning UTF-8 into one byte a character.
 */
#include "batch/cell_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace darnivo {
namespace {

// Whole numbers from here on are written in exponent form, like every number of 16 or more
// digits: the writer keeps at most 15 significant digits.
constexpr double digits_limit = 1e15;
constexpr int significant_digits = 15;
constexpr int smallest_plain_exponent = -5;

}  // namespace

// Expects a finite value: the steps below look for an 'e' that to_chars does not write for
// infinity or NaN. cell_text() turns those away first.
std::string number_text(double value) {
  if (value == 0) return "0";  // negative zero included
  if (std::trunc(value) == value && std::fabs(value) < digits_limit) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
    return std::string(buffer, result.ptr);
  }
  // "-d.dddddddddddddde-308": sign, 15 digits, point, 'e', exponent sign, 3 digits.
  char buffer[32];
  // Rounding comes before the exponent is read, so a carry still picks the right form:
  // 999999999999999.9 gives 1.00000000000000e+15 and then "1E+15".
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific,
                              significant_digits - 1);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::string sign;
  if (text.front() == '-') {
    sign = "-";
    text.remove_prefix(1);
  }
  auto e = text.find('e');
  // atoi accepts the plus sign in "+15" and needs the null-terminated copy.
  int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  if (exponent < smallest_plain_exponent || exponent >= significant_digits) {
    std::string mantissa = digits.substr(0, 1);
    if (digits.size() > 1) mantissa += "." + digits.substr(1);
    std::string exponent_digits = std::to_string(std::abs(exponent));
    if (exponent_digits.size() < 2) exponent_digits.insert(0, "0");
    return sign + mantissa + "E" + (exponent < 0 ? "-" : "+") + exponent_digits;
  }
  if (exponent < 0)
    return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  auto whole = static_cast<std::size_t>(exponent) + 1;
  // Puts back the zeros stripped before the point: 100000000000000.4 leaves the digit "1" with
  // exponent 14, so 14 zeros follow.
  if (digits.size() <= whole) return sign + digits + std::string(whole - digits.size(), '0');
  return sign + digits.substr(0, whole) + "." + digits.substr(whole);
}

std::optional<std::string> cell_text(const platform::CellValue& value) {
  if (const double* number = std::get_if<double>(&value)) {
    if (!std::isfinite(*number)) return std::nullopt;
    return number_text(*number);
  }
  if (const std::string* text = std::get_if<std::string>(&value)) return *text;
  if (const bool* truth = std::get_if<bool>(&value)) return *truth ? "True" : "False";
  if (std::holds_alternative<std::monostate>(value)) return std::string();
  return std::nullopt;
}

std::string single_byte_text(std::string_view utf8) {
  std::string text;
  text.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x80) {
      text += static_cast<char>(byte);
      ++i;
      continue;
    }
    // The length of the sequence that this lead byte starts, and its first bits.
    std::size_t length = byte >= 0xF0 && byte < 0xF5 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    // Bytes from 0xF5 up also passed the 0xE0 test and got length 3, yet none starts a UTF-8
    // sequence.
    if (byte >= 0xF5) length = 0;
    std::uint32_t code = length == 2 ? byte & 0x1Fu : length == 3 ? byte & 0x0Fu : byte & 0x07u;
    std::size_t k = 1;
    for (; length != 0 && k < length && i + k < utf8.size(); ++k) {
      auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) break;
      code = code << 6 | (next & 0x3Fu);
    }
    // A sequence cut short gives one '?' and skips the k bytes that fitted. The byte that broke it
    // is read again as a new start, so C3 28 gives "?(".
    if (length == 0 || k < length) {
      text += '?';  // no UTF-8: the lead byte alone is taken
      i += length == 0 ? 1 : k;
      continue;
    }
    // Example: C3 A9 gives 3 << 6 | 0x29 = 0xE9, which fits in one byte.
    text += code <= 0xFF ? static_cast<char>(code) : '?';
    i += length;
  }
  return text;
}

}  // namespace darnivo
