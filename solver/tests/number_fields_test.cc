#include "solver/number_fields.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace tavro {
namespace {

std::string exponent_field(float value) {
  char text[16];
  return {text, put_exponent_field(text, value)};
}
std::string free_real(float value) {
  char text[24];
  return {text, put_free_real(text, value)};
}
std::string free_integer(int value) {
  char text[16];
  return {text, put_free_integer(text, value)};
}
std::string integer_field(int value) {
  char text[16];
  return {text, put_integer_field(text, value)};
}
std::string wide_integer_field(int value) {
  char text[16];
  return {text, put_wide_integer_field(text, value)};
}

struct FloatCase {
  float value;
  const char* expected;
};

TEST(ExponentField, RendersThreeRoundedDigitsRightAligned) {
  const FloatCase cases[] = {
      {1.5F, "   .150E+01"},
      {-1.5F, "  -.150E+01"},
      {10.0F, "   .100E+02"},
      {0.05F, "   .500E-01"},
      // 1.125 is exact in binary: the fourth digit 5 rounds the magnitude up, both signs.
      {1.125F, "   .113E+01"},
      {-1.125F, "  -.113E+01"},
      // The carry into a fourth digit raises the exponent.
      {999.96F, "   .100E+04"},
      {9.9951F, "   .100E+02"},
      // 1.1245 lies below 1.1245 in single precision: its fourth digit is 4, cut off.
      {1.1245F, "   .112E+01"},
      {0.0F, "   .000E+00"},
      {-0.0F, "   .000E+00"},
      // The extremes of single precision still fit the two exponent digits.
      {std::numeric_limits<float>::max(), "   .340E+39"},
      {-std::numeric_limits<float>::max(), "  -.340E+39"},
      {std::numeric_limits<float>::denorm_min(), "   .140E-44"},
      {1.0F, "   .100E+01"},
      {0.999F, "   .999E+00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exponent_field(c.value), c.expected) << "value " << c.value;
  }
}

TEST(ExponentField, RoundsFromTheSeventeenDigitExpansionNotTheShortestText) {
  // 0.1235 as a float is 0.12349999696016312: its shortest text "0.1235" would round up, the
  // 17-digit expansion cuts off.
  EXPECT_EQ(exponent_field(0.1235F), "   .123E+00");
  // 0.0625 + 2^-28: 0.062500003725290298, the fifth digit decides nothing.
  EXPECT_EQ(exponent_field(std::bit_cast<float>(std::uint32_t{0x3D800001})), "   .625E-01");
}

std::string exponent_field_from_17_digits(float value) {
  char text[16];
  return {text, put_exponent_field_from_17_digits(text, value)};
}

TEST(ExponentField, ShortcutAgreesWithTheSeventeenDigitExpansion) {
  // The decimal halves x.xx5 of every exponent, the floats next to them, and a sweep of bit
  // patterns over the whole range, signs included.
  auto check = [](float value) {
    ASSERT_EQ(exponent_field(value), exponent_field_from_17_digits(value))
        << "bits " << std::hex << std::bit_cast<std::uint32_t>(value);
  };
  for (int e = -45; e <= 38; ++e) {
    for (int digits = 1000; digits < 10000; digits += 5) {
      std::string text = std::to_string(digits) + "e" + std::to_string(e - 3);
      float half = std::strtof(text.c_str(), nullptr);
      if (!std::isfinite(half) || half == 0.0F) continue;
      std::uint32_t bits = std::bit_cast<std::uint32_t>(half);
      for (std::uint32_t b = bits - 2; b <= bits + 2; ++b) {
        float near = std::bit_cast<float>(b);
        if (std::isfinite(near)) check(near);
      }
    }
  }
  for (std::uint64_t b = 1; b < 0x7F800000ULL; b += 9973) {
    check(std::bit_cast<float>(static_cast<std::uint32_t>(b)));
    check(-std::bit_cast<float>(static_cast<std::uint32_t>(b)));
  }
}

TEST(FreeReal, FixedFormFromOneBelowTenToTheSeven) {
  const FloatCase cases[] = {
      {2.0F, "       2.000000"},
      {1024.0F, "    1024.000000"},
      {1.0F, "       1.000000"},
      {-1.0F, "      -1.000000"},
      {123.456F, "     123.456000"},
      // Digits beyond the seventh significant one are zeros.
      {123456.789F, "  123456.800000"},
      // The largest float below 10^7 keeps the fixed form with seven digits before the point.
      {9999999.0F, " 9999999.000000"},
      {-9999999.0F, "-9999999.000000"},
      // Rounding carries into a new leading digit before the point.
      {9.9999996F, "      10.000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(free_real(c.value), c.expected) << "value " << c.value;
}

TEST(FreeReal, ExponentFormForEveryOtherValue) {
  const FloatCase cases[] = {
      {0.5F, "   5.000000E-01"},
      {0.0F, "   0.000000E+00"},
      {-0.0F, "   0.000000E+00"},
      // 0.01 lies just below 0.01 in single precision; rounding by the eighth digit carries.
      {0.01F, "   1.000000E-02"},
      {1.0e7F, "   1.000000E+07"},
      {-2.5e-5F, "  -2.500000E-05"},
      // Just below 1 in single precision: the exponent form, and no carry at the eighth digit 4.
      {0.99999994F, "   9.999999E-01"},
      {std::numeric_limits<float>::max(), "   3.402823E+38"},
      {std::numeric_limits<float>::denorm_min(), "   1.401298E-45"},
      // Exact halves go away from zero, not to even: 12345665 and 12345675 are exact floats.
      {12345665.0F, "   1.234567E+07"},
      {-12345675.0F, "  -1.234568E+07"},
  };
  for (const auto& c : cases) EXPECT_EQ(free_real(c.value), c.expected) << "value " << c.value;
}

TEST(IntegerFields, RightAlignedWithAsterisksOrWider) {
  EXPECT_EQ(integer_field(0), "     0");
  EXPECT_EQ(integer_field(16385), " 16385");
  EXPECT_EQ(integer_field(-12345), "-12345");
  EXPECT_EQ(integer_field(999999), "999999");
  EXPECT_EQ(integer_field(1000000), "******");
  EXPECT_EQ(integer_field(-100000), "******");
  EXPECT_EQ(wide_integer_field(150), "   150");
  EXPECT_EQ(wide_integer_field(1000000), "1000000");
  EXPECT_EQ(wide_integer_field(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(free_integer(2000), "       2000");
  EXPECT_EQ(free_integer(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(free_integer(0), "          0");
}

}  // namespace
}  // namespace tavro
