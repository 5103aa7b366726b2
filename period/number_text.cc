/*
 * Reads the number at the start of a text and rounds a double to 16 bits. leading_number drops the
 * skipped characters, then either passes what follows "&H" or "&O" to radix_number or gathers
 * sign, digits, point and exponent into a clean string for decimal_number. Text without a number
 * gives 0, and a value out of range throws an overflow error that carries the caller's text.
 */
#include "period/number_text.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/run_time_error.h"

namespace rodeda {
namespace {

using platform::ErrorNumber;
using platform::RunTimeError;

bool is_skipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A character that is no digit at all takes the radix as its value, so the last test turns it into
// -1 just as it does '8' in octal.
int digit_value(char c, int radix) {
  int value = is_digit(c)               ? c - '0'
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                       : radix;
  return value < radix ? value : -1;
}

// "&H..." or "&O...": `text` starts after the prefix.
double radix_number(std::string_view text, int radix, std::string_view original) {
  constexpr std::uint64_t max_long = 0xFFFFFFFF;
  std::uint64_t value = 0;
  std::size_t i = 0;
  for (; i < text.size() && digit_value(text[i], radix) >= 0; ++i) {
    value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit_value(text[i], radix));
    // Checked after each digit, so value is at most 0xFFFFFFFF before the next multiplication and
    // the 64-bit sum cannot wrap, however long the text.
    if (value > max_long) throw RunTimeError(ErrorNumber::overflow, std::string(original));
  }
  bool forced_long = i < text.size() && text[i] == '&';
  // The narrowing cast brings the sign: FFFF gives -1, while FFFF& skips this return and gives
  // 65535.
  if (value <= 0xFFFF && !forced_long) return static_cast<std::int16_t>(value);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// Converts a decimal number already checked for its form, in the "C" locale whatever the
// process's locale says the decimal point is.
double decimal_number(const std::string& number) {
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return strtod_l(number.c_str(), nullptr, c_locale);
}

}  // namespace

double leading_number(std::string_view text) {
  std::string compact;
  for (char c : text) {
    if (!is_skipped(c)) compact += c;
  }
  std::string_view rest = compact;

  if (rest.size() >= 2 && rest[0] == '&') {
    char prefix = rest[1];
    if (prefix == 'H' || prefix == 'h') return radix_number(rest.substr(2), 16, text);
    if (prefix == 'O' || prefix == 'o') return radix_number(rest.substr(2), 8, text);
    return 0;
  }

  std::string number;
  std::size_t i = 0;
  if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) number += rest[i++];
  bool has_digits = false;
  for (; i < rest.size() && is_digit(rest[i]); ++i) number += rest[i], has_digits = true;
  if (i < rest.size() && rest[i] == '.') {
    number += rest[i++];
    for (; i < rest.size() && is_digit(rest[i]); ++i) number += rest[i], has_digits = true;
  }
  if (!has_digits) return 0;
  // An exponent counts only when digits follow its letter and sign.
  if (i < rest.size() && (rest[i] == 'E' || rest[i] == 'e' || rest[i] == 'D' || rest[i] == 'd')) {
    std::size_t j = i + 1;
    // Written as "e" whatever the letter was, because strtod does not read D as an exponent.
    std::string exponent = "e";
    if (j < rest.size() && (rest[j] == '+' || rest[j] == '-')) exponent += rest[j++];
    std::size_t first_digit = j;
    for (; j < rest.size() && is_digit(rest[j]); ++j) exponent += rest[j];
    if (j > first_digit) number += exponent;
  }

  double value = decimal_number(number);
  if (std::isinf(value)) throw RunTimeError(ErrorNumber::overflow, std::string(text));
  return value;
}

std::int16_t round_to_integer(double value, std::string_view subject) {
  double whole = std::nearbyint(value);  // the default rounding mode sends halves to even
  // Negated so that NaN, which fails both comparisons, also throws instead of reaching the cast.
  if (!(whole >= -32768.0 && whole <= 32767.0)) {
    throw RunTimeError(ErrorNumber::overflow, std::string(subject));
  }
  return static_cast<std::int16_t>(whole);
}

}  // namespace rodeda
