#include "solver/free_format_scanner.h"

#include <charconv>
#include <cstddef>
#include <system_error>

namespace tavro {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

const char* skip_digits(const char* p, const char* last) {
  while (p != last && is_digit(*p)) ++p;
  return p;
}

// The decimal exponent of the leading nonzero digit of a real whose mantissa is
// [mantissa, point) '.' [point + 1, mantissa_end) and whose exponent digits follow; saturates
// far beyond any single-precision value. Decides whether a value out of range is too large or
// too small.
long leading_exponent(const char* mantissa, const char* mantissa_end, const char* exponent,
                      const char* last) {
  long digits_before_point = 0;
  long position = 0;  // of the first nonzero digit, counted from the first mantissa digit
  bool found = false;
  long lead = 0;
  for (const char* p = mantissa; p != mantissa_end; ++p) {
    if (*p == '.') continue;
    if (!found && *p != '0') {
      found = true;
      lead = position;
    }
    ++position;
  }
  for (const char* p = mantissa; p != mantissa_end && *p != '.'; ++p) ++digits_before_point;
  if (!found) return 0;
  long value = digits_before_point - 1 - lead;
  if (exponent != last) {
    bool negative = *exponent == '-';
    if (*exponent == '+' || *exponent == '-') ++exponent;
    long e = 0;
    for (const char* p = exponent; p != last; ++p) {
      if (e < 100000) e = e * 10 + (*p - '0');
    }
    value += negative ? -e : e;
  }
  return value;
}

}  // namespace

ScanResult scan_integer(const char* first, const char* last, int& value) {
  const char* p = first;
  bool negative = false;
  if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* digits = p;
  p = skip_digits(p, last);
  if (p == digits || p != last) return {p, ScanError::invalid_integer};
  // Digits with the sign in front, so that -2147483648 is in range.
  char text[16];
  std::size_t length = static_cast<std::size_t>(last - digits);
  while (length > 1 && *digits == '0') ++digits, --length;  // leading zeros never overflow
  if (length > 10) return {last, ScanError::integer_out_of_range};
  text[0] = '-';
  for (std::size_t i = 0; i < length; ++i) text[1 + i] = digits[i];
  const char* begin = negative ? text : text + 1;
  int parsed = 0;
  auto [end, ec] = std::from_chars(begin, text + 1 + length, parsed);
  if (ec != std::errc()) return {last, ScanError::integer_out_of_range};
  value = parsed;
  return {last, ScanError::none};
}

ScanResult scan_real(const char* first, const char* last, float& value) {
  const char* p = first;
  bool negative = false;
  if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* mantissa = p;
  p = skip_digits(p, last);
  std::ptrdiff_t digit_count = p - mantissa;
  if (p != last && *p == '.') {
    const char* fraction = ++p;
    p = skip_digits(p, last);
    digit_count += p - fraction;
  }
  if (digit_count == 0) return {p, ScanError::invalid_real};
  const char* mantissa_end = p;
  const char* exponent = last;
  if (p != last) {
    if (*p != 'E' && *p != 'e' && *p != 'D' && *p != 'd') return {p, ScanError::invalid_real};
    exponent = ++p;
    if (p != last && (*p == '+' || *p == '-')) ++p;
    const char* exponent_digits = p;
    p = skip_digits(p, last);
    if (p == exponent_digits || p != last) return {p, ScanError::invalid_real};
  }

  // from_chars takes no plus sign and no D exponent: hand it the unsigned text with E. The
  // reader keeps values short (see the token limit of the reader), so this buffer holds them.
  char text[640];
  std::size_t length = static_cast<std::size_t>(last - mantissa);
  if (length > sizeof text) return {last, ScanError::invalid_real};
  for (std::size_t i = 0; i < length; ++i) {
    char c = mantissa[i];
    text[i] = (c == 'D' || c == 'd') ? 'E' : c;
  }
  float parsed = 0.0F;
  auto [end, ec] = std::from_chars(text, text + length, parsed, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    if (leading_exponent(mantissa, mantissa_end, exponent, last) >= 0) {
      return {last, ScanError::real_out_of_range};
    }
    parsed = 0.0F;  // below the smallest denormal: rounds to zero
  } else if (ec != std::errc() || end != text + length) {
    return {last, ScanError::invalid_real};
  }
  value = negative ? -parsed : parsed;
  return {last, ScanError::none};
}

}  // namespace tavro
