#include "solver/number_fields.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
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
  auto result =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 16);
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

// The sign and two exponent digits: a float's decimal exponent lies between -45 and +38.
char* put_exponent(char* p, int exponent) {
  *p++ = exponent < 0 ? '-' : '+';
  int magnitude = exponent < 0 ? -exponent : exponent;
  *p++ = static_cast<char>('0' + magnitude / 10 % 10);
  *p++ = static_cast<char>('0' + magnitude % 10);
  return p;
}

// Powers of ten 10^-46 .. 10^47 as the nearest doubles: the bounds of the decimal exponents of
// floats and the scales that bring any finite float into [100, 1000).
constexpr int lowest_power = -46;
constexpr double powers_of_ten[] = {
    1e-46, 1e-45, 1e-44, 1e-43, 1e-42, 1e-41, 1e-40, 1e-39, 1e-38, 1e-37, 1e-36, 1e-35,
    1e-34, 1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23,
    1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11,
    1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,
    1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,
    1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,
    1e26,  1e27,  1e28,  1e29,  1e30,  1e31,  1e32,  1e33,  1e34,  1e35,  1e36,  1e37,
    1e38,  1e39,  1e40,  1e41,  1e42,  1e43,  1e44,  1e45,  1e46,  1e47};

// The three digits of the exponent field and its exponent, from the 17-digit expansion.
void three_digits_from_17(float value, int& digits, int& exponent) {
  Decimal17 d = decimal17(value);
  char rounded[3];
  round_digits(d, 3, rounded);
  digits = (rounded[0] - '0') * 100 + (rounded[1] - '0') * 10 + (rounded[2] - '0');
  exponent = d.exponent + 1;
}

// floor(n log10 2) in fixed point: 78913 / 2^18 is log10 2 to 18 bits, which gives the floor of
// the true product for every |n| up to 1100, the binary exponents of doubles. Checked here
// against log10 2 to 60 bits; bench/exponent_field_exhaustive checks the whole field for every
// float against the 17-digit expansion.
constexpr int floor_log10_of_power_of_two(int n) {
  return (n * 78913) >> 18;
}
constexpr bool floor_log10_of_power_of_two_is_exact(int lowest, int highest) {
  constexpr std::int64_t log10_2_to_60_bits = 347063955532709820;  // floor(log10 2 * 2^60)
  for (int n = lowest; n <= highest; ++n) {
    const __int128 product = static_cast<__int128>(n) * log10_2_to_60_bits;
    if (product >> 60 != floor_log10_of_power_of_two(n)) return false;
  }
  return true;
}
static_assert(floor_log10_of_power_of_two_is_exact(-1100, 1100));

// The three digits of the exponent field and its exponent, when the value alone decides them.
struct DecidedDigits {
  int digits;
  int exponent;
  bool decided;
};

// The same as three_digits_from_17, most of the time without the expansion: the value scaled
// into [100, 1000) in double precision is within 1e-12 of the scaled expansion, so its fraction
// decides the rounding exactly as the fourth digit does unless it lies near one half. Those few
// values are left undecided, for the expansion itself. Branch-free: the data decide too
// randomly for a guess. `value` is finite and not zero.
DecidedDigits three_digits(float value) {
  double v = std::fabs(static_cast<double>(value));
  // v = m 2^b with m in [0.5, 1); every float is a normal double.
  int binary_exponent = static_cast<int>((std::bit_cast<std::uint64_t>(v) >> 52) & 0x7FF) - 1022;
  // floor(log10 v) is floor((b - 1) log10 2) or one more; positive doubles compare like their
  // bits.
  int e = floor_log10_of_power_of_two(binary_exponent - 1);
  std::uint64_t next_power = std::bit_cast<std::uint64_t>(powers_of_ten[e + 1 - lowest_power]);
  e += std::bit_cast<std::uint64_t>(v) >= next_power;
  ++e;                                                      // v = 0.ddd... 10^e
  double scaled = v * powers_of_ten[3 - e - lowest_power];  // v 10^(3 - e)
  // Positive: truncation is the floor.
  auto whole = static_cast<std::int64_t>(scaled);
  double fraction = scaled - static_cast<double>(whole);
  bool undecided = std::fabs(fraction - 0.5) < 1e-9;
  bool outside = static_cast<std::uint64_t>(whole - 100) > 899;  // not 100 to 999
  int rounded = static_cast<int>(whole) + (fraction > 0.5);
  bool carry = rounded == 1000;  // 999.5 and above: .100 with the next exponent
  return {carry ? 100 : rounded, e + carry, !(undecided | outside)};
}

// The 4 characters of the digits part of the field, "dddE", for 000 to 999.
struct DigitsTable {
  char text[1000][4];
};
constexpr DigitsTable make_digits_table() {
  DigitsTable table{};
  for (int i = 0; i < 1000; ++i) {
    table.text[i][0] = static_cast<char>('0' + i / 100);
    table.text[i][1] = static_cast<char>('0' + i / 10 % 10);
    table.text[i][2] = static_cast<char>('0' + i % 10);
    table.text[i][3] = 'E';
  }
  return table;
}
constexpr DigitsTable digits_table = make_digits_table();

// The 3 characters of the exponent, "-dd" or "+dd", for -99 to 99 (index exponent + 99).
struct ExponentTable {
  char text[199][3];
};
constexpr ExponentTable make_exponent_table() {
  ExponentTable table{};
  for (int i = 0; i < 199; ++i) {
    int exponent = i - 99;
    int magnitude = exponent < 0 ? -exponent : exponent;
    table.text[i][0] = exponent < 0 ? '-' : '+';
    table.text[i][1] = static_cast<char>('0' + magnitude / 10);
    table.text[i][2] = static_cast<char>('0' + magnitude % 10);
  }
  return table;
}
constexpr ExponentTable exponent_table = make_exponent_table();

char* render_exponent_field(char* out, float value, int digits, int exponent) {
  // Blanks, an optional minus sign, '.', 3 digits, 'E', the exponent's sign and 2 digits (every
  // float's exponent lies between -44 and +39): 11 characters, in three stores.
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): a field, not a string
  std::memcpy(out, value < 0.0F ? "  -." : "   .", 4);
  std::memcpy(out + 4, digits_table.text[digits], 4);
  std::memcpy(out + 8, exponent_table.text[exponent + 99], 3);
  return out + exponent_field_width;
}

}  // namespace

char* put_exponent_field_from_17_digits(char* out, float value) {
  if (!std::isfinite(value)) {  // never reached: an overflow ends the run before output
    std::memset(out, '*', exponent_field_width);
    return out + exponent_field_width;
  }
  if (value == 0.0F) return render_exponent_field(out, 0.0F, 0, 0);
  int digits = 0, exponent = 0;
  three_digits_from_17(value, digits, exponent);
  return render_exponent_field(out, value, digits, exponent);
}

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
  // Zero, a value that is not finite and the few that the shortcut leaves undecided take the
  // expansion's way, as a tail call: the common path then needs no stack frame.
  std::uint32_t magnitude = std::bit_cast<std::uint32_t>(value) & 0x7FFFFFFFU;
  constexpr std::uint32_t largest_finite = 0x7F7FFFFFU;
  if (magnitude - 1 >= largest_finite) [[unlikely]]  // zero, or not finite
    return put_exponent_field_from_17_digits(out, value);
  DecidedDigits d = three_digits(value);
  if (!d.decided) [[unlikely]]
    return put_exponent_field_from_17_digits(out, value);
  return render_exponent_field(out, value, d.digits, d.exponent);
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
