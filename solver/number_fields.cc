#include "solver/number_fields.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace tavro {
namespace {

// The decimal expansion of a finite float to 17 significant digits: digit[0..16] and the
// decimal exponent of digit[0].
struct Decimal17 {
  bool negative;
  bool zero;
  char digit[17];
  int exponent;
};

Decimal17 decimal17(float value) {
  Decimal17 d{};
  d.negative = std::signbit(value) && value != 0.0F;
  d.zero = value == 0.0F;
  if (d.zero) {
    std::memset(d.digit, '0', sizeof d.digit);
    return d;
  }
  // Sign, 17 digits, point, 'e', exponent sign, up to 3 exponent digits: 24 characters.
  char text[32];
  double magnitude = std::fabs(static_cast<double>(value));
  auto result = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 16);
  // text: d.dddddddddddddddde[+-]xx
  d.digit[0] = text[0];
  std::memcpy(d.digit + 1, text + 2, 16);
  const char* e = text + 19;  // the exponent sign after 'e'
  int exponent = 0;
  std::from_chars(e + 1, result.ptr, exponent);
  d.exponent = *e == '-' ? -exponent : exponent;
  return d;
}

// Rounds the 17 digits to `count` digits by digit `count` alone, half away from zero; a carry
// into a new leading digit raises the exponent. Returns the rounded digits in `out`.
void round_digits(Decimal17& d, int count, char* out) {
  std::memcpy(out, d.digit, static_cast<std::size_t>(count));
  if (d.digit[count] < '5') return;
  int i = count - 1;
  while (i >= 0 && out[i] == '9') out[i--] = '0';
  if (i >= 0) {
    ++out[i];
  } else {
    out[0] = '1';  // 9.99...9 rounds to 10.0...0: one more digit before, the last one dropped
    ++d.exponent;
  }
}

char* pad_left(char* out, const char* text, int length, int width) {
  for (int i = length; i < width; ++i) *out++ = ' ';
  std::memcpy(out, text, static_cast<std::size_t>(length));
  return out + length;
}

// Decimal digits of an integer with its minus sign; returns the length (at most 11).
int integer_text(char* text, int value) {
  auto result = std::to_chars(text, text + 12, value);
  return static_cast<int>(result.ptr - text);
}

// Two exponent digits after the sign, or three when the value needs them (never for a float).
char* put_exponent(char* p, int exponent) {
  *p++ = exponent < 0 ? '-' : '+';
  int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude >= 100) *p++ = static_cast<char>('0' + magnitude / 100);
  *p++ = static_cast<char>('0' + magnitude / 10 % 10);
  *p++ = static_cast<char>('0' + magnitude % 10);
  return p;
}

}  // namespace

char* put_integer_field(char* out, int value) {
  char text[12];
  int length = integer_text(text, value);
  if (length > integer_field_width) {
    std::memset(out, '*', integer_field_width);
    return out + integer_field_width;
  }
  return pad_left(out, text, length, integer_field_width);
}

char* put_wide_integer_field(char* out, int value) {
  char text[12];
  int length = integer_text(text, value);
  return pad_left(out, text, length, integer_field_width);
}

char* put_exponent_field(char* out, float value) {
  if (!std::isfinite(value)) {  // never reached: an overflow ends the run before output
    std::memset(out, '*', exponent_field_width);
    return out + exponent_field_width;
  }
  // Sign, '.', 3 digits, 'E', exponent sign, 2 digits: at most 9 characters.
  char text[12];
  char* p = text;
  Decimal17 d = decimal17(value);
  char digits[3];
  int exponent = 0;
  if (d.zero) {
    std::memset(digits, '0', 3);
  } else {
    round_digits(d, 3, digits);
    exponent = d.exponent + 1;  // 0.ddd x 10^(e+1) = d.dd x 10^e
    if (d.negative) *p++ = '-';
  }
  *p++ = '.';
  std::memcpy(p, digits, 3);
  p += 3;
  *p++ = 'E';
  p = put_exponent(p, exponent);
  return pad_left(out, text, static_cast<int>(p - text), exponent_field_width);
}

char* put_free_integer(char* out, int value) {
  char text[12];
  int length = integer_text(text, value);
  return pad_left(out, text, length, free_integer_width);
}

char* put_free_real(char* out, float value) {
  if (!std::isfinite(value)) {  // never reached: an overflow ends the run before output
    std::memset(out, '*', free_real_width);
    return out + free_real_width;
  }
  // The longest text: sign, 7 digits before the point, point, 6 digits: 15 characters; the
  // exponent form takes at most sign, 8 characters, 'E', sign, 2 digits: 13.
  char text[24];
  char* p = text;
  Decimal17 d = decimal17(value);
  if (d.negative) *p++ = '-';
  char digits[7];
  bool fixed_form = !d.zero && d.exponent >= 0 && d.exponent < 7;  // 1 <= |x| < 10^7
  if (d.zero) {
    std::memset(digits, '0', 7);
  } else {
    round_digits(d, 7, digits);
  }
  if (fixed_form) {
    int before_point = d.exponent + 1;  // after a carry, one more
    for (int i = 0; i < before_point; ++i) *p++ = i < 7 ? digits[i] : '0';
    *p++ = '.';
    for (int i = before_point; i < before_point + 6; ++i) *p++ = i < 7 ? digits[i] : '0';
  } else {
    *p++ = digits[0];
    *p++ = '.';
    std::memcpy(p, digits + 1, 6);
    p += 6;
    *p++ = 'E';
    p = put_exponent(p, d.zero ? 0 : d.exponent);
  }
  return pad_left(out, text, static_cast<int>(p - text), free_real_width);
}

}  // namespace tavro
