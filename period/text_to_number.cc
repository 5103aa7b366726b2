#include "period/text_to_number.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/run_time_error.h"

namespace rodeda {
namespace {

using platform::ErrorNumber;
using platform::RunTimeError;

bool is_skipped(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int digit_value(char c, int radix) {
  int value = is_digit(c)              ? c - '0'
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
    value =
        value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit_value(text[i], radix));
    if (value > max_long) throw RunTimeError(ErrorNumber::overflow, std::string(original));
  }
  bool forced_long = i < text.size() && text[i] == '&';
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

  // Sign, digits, one decimal point and digits: at least one digit in all.
  std::size_t end = 0;
  if (end < rest.size() && (rest[end] == '+' || rest[end] == '-')) ++end;
  std::size_t digits = 0;
  auto take_digits = [&] {
    for (; end < rest.size() && is_digit(rest[end]); ++end) ++digits;
  };
  take_digits();
  if (end < rest.size() && rest[end] == '.') {
    ++end;
    take_digits();
  }
  if (digits == 0) return 0;
  std::string number(rest.substr(0, end));

  // An exponent counts only when digits follow its letter and sign; D reads as E.
  if (end < rest.size() &&
      (rest[end] == 'E' || rest[end] == 'e' || rest[end] == 'D' || rest[end] == 'd')) {
    std::size_t exponent_end = end + 1;
    if (exponent_end < rest.size() && (rest[exponent_end] == '+' || rest[exponent_end] == '-')) {
      ++exponent_end;
    }
    std::size_t first_digit = exponent_end;
    while (exponent_end < rest.size() && is_digit(rest[exponent_end])) ++exponent_end;
    if (exponent_end > first_digit) {
      number += 'e';
      number += rest.substr(end + 1, exponent_end - end - 1);
    }
  }

  double value = decimal_number(number);
  if (std::isinf(value)) throw RunTimeError(ErrorNumber::overflow, std::string(text));
  return value;
}

std::int16_t round_to_integer(double value, std::string_view subject) {
  double whole = std::nearbyint(value);  // the default rounding mode sends halves to even
  if (!(whole >= -32768.0 && whole <= 32767.0)) {
    throw RunTimeError(ErrorNumber::overflow, std::string(subject));
  }
  return static_cast<std::int16_t>(whole);
}

}  // namespace rodeda
