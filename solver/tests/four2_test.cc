#include "solver/four2.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "solver/fourier_any_length.h"
#include "solver/tests/reference_dft.h"

namespace tavro {
namespace {

using testing_support::bins_to_check;
using testing_support::LongComplex;
using testing_support::ReferenceDft;

constexpr Complex sentinel{12345.0F, -54321.0F};

class Four2Test : public ::testing::Test {
 protected:
  void SetUp() override { std::feclearexcept(FE_ALL_EXCEPT); }

  void fill_random(int NN, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0F, 1.0F);
    for (int k = 1; k <= NN; ++k) CIN(k) = {uniform(generator), uniform(generator)};
  }
  void fill_output_with_sentinel() {
    for (int k = 1; k <= four2_capacity; ++k) COUT(k) = sentinel;
  }
  std::vector<LongComplex> input_as_long(int NN) const {
    std::vector<LongComplex> x;
    for (int k = 1; k <= NN; ++k) x.push_back({CIN(k).re, CIN(k).im});
    return x;
  }
  // The largest distance between COUT and the direct sum over the checked bins, relative to
  // the input's Euclidean norm (the size of a typical bin of a random input).
  double error_against_direct_sum(int NN, int ISIGN) const {
    const std::vector<LongComplex> x = input_as_long(NN);
    long double norm = 0.0L;
    for (const LongComplex& value : x) norm += std::norm(value);
    norm = std::sqrt(norm);
    const ReferenceDft reference(NN, ISIGN);
    long double worst = 0.0L;
    for (int n : bins_to_check(NN)) {
      const LongComplex expected = reference.bin(x, n);
      worst = std::max(
          worst, std::hypot(COUT(n + 1).re - expected.real(), COUT(n + 1).im - expected.imag()));
    }
    return static_cast<double>(worst / norm);
  }

  Four2Sequence CIN;
  Four2Sequence COUT;
};

TEST_F(Four2Test, LengthOneCopiesTheValue) {
  CIN(1) = {0.25F, -3.5F};
  for (int ISIGN : {forward_transform, inverse_transform}) {
    fill_output_with_sentinel();
    FOUR2(CIN, COUT, 1, ISIGN);
    EXPECT_EQ(COUT(1), CIN(1));
    EXPECT_EQ(COUT(2), sentinel);
  }
}

TEST_F(Four2Test, LengthTwoGivesSumAndDifferenceForEitherSign) {
  CIN(1) = {1.5F, -2.0F};
  CIN(2) = {0.25F, 4.0F};
  for (int ISIGN : {forward_transform, inverse_transform}) {
    FOUR2(CIN, COUT, 2, ISIGN);
    EXPECT_EQ(COUT(1), (Complex{1.75F, 2.0F}));
    EXPECT_EQ(COUT(2), (Complex{1.25F, -6.0F}));
  }
}

TEST_F(Four2Test, NoPositiveLengthLeavesTheOutputAlone) {
  fill_random(8, 1);
  for (int NN : {0, -1, -8}) {
    fill_output_with_sentinel();
    FOUR2(CIN, COUT, NN, forward_transform);
    EXPECT_EQ(COUT(1), sentinel) << NN;
  }
}

TEST_F(Four2Test, LengthFourMatchesTheClosedForm) {
  // x = (1, 2, 3, 4): X = (10, -2 + 2i, -2, -2 - 2i) forward, conjugate bins inverse.
  for (int k = 1; k <= 4; ++k) CIN(k) = {static_cast<float>(k), 0.0F};
  FOUR2(CIN, COUT, 4, forward_transform);
  EXPECT_EQ(COUT(1), (Complex{10.0F, 0.0F}));
  EXPECT_EQ(COUT(2), (Complex{-2.0F, 2.0F}));
  EXPECT_EQ(COUT(3), (Complex{-2.0F, 0.0F}));
  EXPECT_EQ(COUT(4), (Complex{-2.0F, -2.0F}));
  FOUR2(CIN, COUT, 4, inverse_transform);
  EXPECT_EQ(COUT(2), (Complex{-2.0F, -2.0F}));
  EXPECT_EQ(COUT(4), (Complex{-2.0F, 2.0F}));
}

TEST_F(Four2Test, RepeatedLengthGivesTheSameBitsAfterOtherLengths) {
  // The non-power-of-two path keeps its chirp for the last length and sign; switching lengths
  // and signs must not leave a stale one behind.
  fill_random(1000, 7);
  FOUR2(CIN, COUT, 1000, forward_transform);
  std::vector<Complex> first;
  for (int k = 1; k <= 1000; ++k) first.push_back(COUT(k));
  FOUR2(CIN, COUT, 3000, forward_transform);
  FOUR2(CIN, COUT, 1000, inverse_transform);
  FOUR2(CIN, COUT, 999, forward_transform);
  FOUR2(CIN, COUT, 1024, forward_transform);
  FOUR2(CIN, COUT, 1000, forward_transform);
  for (int k = 1; k <= 1000; ++k) ASSERT_EQ(COUT(k), first[static_cast<std::size_t>(k - 1)]) << k;
  EXPECT_LT(error_against_direct_sum(1000, forward_transform), 3e-7);
}

// ---- the identities, for every kind of length ----

class Four2LengthTest : public Four2Test, public ::testing::WithParamInterface<int> {
 protected:
  int NN = GetParam();
  bool power_of_two = std::has_single_bit(static_cast<unsigned>(NN));
  // Rounding allowed in a bin of size about 1: the radix-2 pass rounds to single precision at
  // each of its log2(NN) stages, the non-power-of-two path once at the end.
  double bin_tolerance() const {
    return power_of_two ? 6e-8 * std::log2(static_cast<double>(NN)) + 1e-7 : 2e-7;
  }
};

TEST_P(Four2LengthTest, UnitImpulseGivesOneInEveryBin) {
  for (int k = 1; k <= NN; ++k) CIN(k) = {};
  CIN(1) = {1.0F, 0.0F};
  for (int ISIGN : {forward_transform, inverse_transform}) {
    FOUR2(CIN, COUT, NN, ISIGN);
    for (int n = 1; n <= NN; ++n) {
      if (power_of_two) {  // every butterfly adds an exact zero
        ASSERT_EQ(COUT(n), (Complex{1.0F, 0.0F})) << n;
      } else {
        ASSERT_NEAR(COUT(n).re, 1.0, bin_tolerance()) << n;
        ASSERT_NEAR(COUT(n).im, 0.0, bin_tolerance()) << n;
      }
    }
  }
}

TEST_P(Four2LengthTest, ConstantGivesLengthInBinZeroOnly) {
  for (int k = 1; k <= NN; ++k) CIN(k) = {1.0F, 0.0F};
  FOUR2(CIN, COUT, NN, forward_transform);
  const double tolerance = bin_tolerance() * std::sqrt(static_cast<double>(NN));
  EXPECT_NEAR(COUT(1).re, NN, tolerance * NN);
  EXPECT_NEAR(COUT(1).im, 0.0, tolerance);
  for (int n = 2; n <= NN; ++n) {
    ASSERT_NEAR(COUT(n).re, 0.0, tolerance) << n;
    ASSERT_NEAR(COUT(n).im, 0.0, tolerance) << n;
  }
}

TEST_P(Four2LengthTest, ShiftedImpulseGivesTheTwiddleFactors) {
  if (NN < 2) GTEST_SKIP() << "no second entry";
  for (int k = 1; k <= NN; ++k) CIN(k) = {};
  CIN(2) = {1.0F, 0.0F};
  for (int ISIGN : {forward_transform, inverse_transform}) {
    FOUR2(CIN, COUT, NN, ISIGN);
    for (int n = 0; n < NN; ++n) {
      const long double angle = ISIGN * 2.0L * std::numbers::pi_v<long double> * n / NN;
      ASSERT_NEAR(COUT(n + 1).re, static_cast<double>(std::cos(angle)), bin_tolerance()) << n;
      ASSERT_NEAR(COUT(n + 1).im, static_cast<double>(std::sin(angle)), bin_tolerance()) << n;
    }
  }
}

TEST_P(Four2LengthTest, ForwardThenInverseGivesLengthTimesTheInput) {
  fill_random(NN, 3);
  Four2Sequence spectrum;
  FOUR2(CIN, spectrum, NN, forward_transform);
  FOUR2(spectrum, COUT, NN, inverse_transform);
  double worst = 0.0;
  for (int k = 1; k <= NN; ++k) {
    worst = std::max(
        worst, std::hypot(static_cast<double>(COUT(k).re) / NN - static_cast<double>(CIN(k).re),
                          static_cast<double>(COUT(k).im) / NN - static_cast<double>(CIN(k).im)));
  }
  EXPECT_LT(worst, 2.0 * bin_tolerance());
}

TEST_P(Four2LengthTest, MatchesTheDirectSumInLongDouble) {
  fill_random(NN, 11);
  for (int ISIGN : {forward_transform, inverse_transform}) {
    FOUR2(CIN, COUT, NN, ISIGN);
    EXPECT_LT(error_against_direct_sum(NN, ISIGN), bin_tolerance()) << "ISIGN " << ISIGN;
  }
}

TEST_P(Four2LengthTest, LeavesTheInputAndTheEntriesAboveTheLengthAlone) {
  fill_random(NN, 5);
  std::vector<std::uint64_t> before;
  for (int k = 1; k <= NN; ++k) before.push_back(std::bit_cast<std::uint64_t>(CIN(k)));
  fill_output_with_sentinel();
  FOUR2(CIN, COUT, NN, forward_transform);
  for (int k = 1; k <= NN; ++k) {
    ASSERT_EQ(std::bit_cast<std::uint64_t>(CIN(k)), before[static_cast<std::size_t>(k - 1)]) << k;
  }
  EXPECT_EQ(COUT(NN + 1), sentinel);
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, Four2LengthTest,
                         ::testing::Values(1, 2, 4, 8, 64, 1024, 16384, 32768));
// Odd, even, prime, a common record length, and the longest that is not a power of two.
INSTANTIATE_TEST_SUITE_P(OtherLengths, Four2LengthTest,
                         ::testing::Values(3, 5, 6, 7, 12, 97, 1000, 3000, 4097, 16383, 30000,
                                           32767));

// ---- run-time errors ----

using Four2DeathTest = Four2Test;

constexpr const char* subscript_in_four2 =
    "run-time error F6096: \\$DEBUG\r\n- array subscript expression out of range\r\n\r\n"
    "Execution traceback:\r\n\t\tfrom FOUR2 in solver/[a-z0-9_]+\\.(cc|h)\\([0-9]+\\)\r\n"
    "\t\tfrom main program in solver/tests/four2_test.cc\\([0-9]+\\)\r\n$";
constexpr const char* division_by_zero_in_four2 =
    "run-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n\r\n"
    "Execution traceback:\r\n\t\tfrom FOUR2 in solver/[a-z0-9_]+\\.(cc|h)\\([0-9]+\\)\r\n"
    "\t\tfrom main program in solver/tests/four2_test.cc\\([0-9]+\\)\r\n$";

TEST_F(Four2DeathTest, ZeroSignDividesByZero) {
  fill_random(8, 2);
  for (int NN : {4, 6}) {
    EXPECT_EXIT(FOUR2(CIN, COUT, NN, 0), ::testing::ExitedWithCode(1), division_by_zero_in_four2)
        << NN;
  }
}

TEST_F(Four2DeathTest, SumBeyondTheSinglePrecisionRangeOverflows) {
  for (int NN : {4, 6}) {  // the radix-2 pass and the other lengths' path
    for (int k = 1; k <= NN; ++k) CIN(k) = {3.0e38F, 0.0F};
    EXPECT_EXIT(FOUR2(CIN, COUT, NN, forward_transform), ::testing::ExitedWithCode(1),
                "run-time error M6104: MATH\r\n- floating-point error: overflow\r\n")
        << NN;
  }
}

TEST_F(Four2DeathTest, LengthBeyondTheCapacitiesEndsTheRun) {
  // 65536 passes the sequences' 33000 entries; 32769 passes the longest non-power-of-two
  // length; a sequence of smaller capacity is checked against its own.
  FixedArray<Complex, 100> short_sequence;
  EXPECT_EXIT(FOUR2(CIN, COUT, 65536, forward_transform), ::testing::ExitedWithCode(1),
              subscript_in_four2);
  EXPECT_EXIT(FOUR2(CIN, COUT, 32769, forward_transform), ::testing::ExitedWithCode(1),
              subscript_in_four2);
  EXPECT_EXIT(FOUR2(CIN, short_sequence, 128, forward_transform), ::testing::ExitedWithCode(1),
              subscript_in_four2);
  EXPECT_EXIT(FOUR2(short_sequence, COUT, 101, forward_transform), ::testing::ExitedWithCode(1),
              subscript_in_four2);
}

}  // namespace
}  // namespace tavro
