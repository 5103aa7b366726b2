#include "solver/timedomain2.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "solver/tests/reference_dft.h"

namespace tavro {
namespace {

using testing_support::LongComplex;
using testing_support::ReferenceDft;

struct Lengths {
  int NPTS;
  int NFFT;
};

void PrintTo(const Lengths& lengths, std::ostream* out) {
  *out << "NPTS " << lengths.NPTS << ", NFFT " << lengths.NFFT;
}

class Timedomain2Test : public ::testing::Test {
 protected:
  void SetUp() override { std::feclearexcept(FE_ALL_EXCEPT); }

  void run(int NFFT, int NPTS) { TIMEDOMAIN2(record_capacity, NFFT, NPTS, ACC, TF, RESP); }

  void fill_random_record(int NPTS, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0F, 1.0F);
    for (int k = 1; k <= NPTS; ++k) ACC(k) = uniform(generator);
  }
  // ACC(k+1) = amplitude * sin(2 pi bin k / NPTS): a whole number of periods in the record.
  void fill_sine(int NPTS, int bin, double amplitude = 1.0) {
    for (int k = 0; k < NPTS; ++k)
      ACC(k + 1) = static_cast<float>(amplitude * sine_at(bin, k, NPTS));
  }
  static double sine_at(int bin, int k, int length, double phase = 0.0) {
    const long double angle = 2.0L * std::numbers::pi_v<long double> *
                              ((static_cast<long long>(bin) * k) % length) / length;
    return static_cast<double>(std::sin(angle + phase));
  }
  void set_transfer_function(int first, int last, Complex value) {
    for (int j = first; j <= last; ++j) TF(j) = value;
  }

  FixedArray<float, record_capacity> ACC;
  FixedArray<Complex, frequency_capacity> TF;
  FixedArray<Complex, response_capacity> RESP;
};

// ---- a transfer function of one everywhere is the identity ----

class UnitTransferFunctionTest : public Timedomain2Test,
                                 public ::testing::WithParamInterface<Lengths> {};

TEST_P(UnitTransferFunctionTest, ReproducesTheRecordAndZerosInThePadding) {
  const auto [NPTS, NFFT] = GetParam();
  fill_random_record(NPTS, 21);
  set_transfer_function(1, frequency_capacity, {1.0F, 0.0F});
  run(NFFT, NPTS);
  const double tolerance = 1e-6;
  for (int k = 1; k <= NPTS; ++k) {
    ASSERT_NEAR(RESP(k).re, ACC(k), tolerance) << k;
    ASSERT_NEAR(RESP(k).im, 0.0, tolerance) << k;
  }
  for (int k = NPTS + 1; k <= NFFT; ++k) {
    ASSERT_NEAR(RESP(k).re, 0.0, tolerance) << k;
    ASSERT_NEAR(RESP(k).im, 0.0, tolerance) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, UnitTransferFunctionTest,
    ::testing::Values(Lengths{1, 1}, Lengths{2, 2}, Lengths{1000, 1024}, Lengths{2000, 4096},
                      Lengths{1000, 1000}, Lengths{999, 1001}, Lengths{5, 7},
                      // long records: 16385 samples, for which the length search picks 32768,
                      // the longest record, and the longest that is not a power of two
                      Lengths{16385, 32768}, Lengths{32768, 32768}, Lengths{30000, 32767}));

// ---- an arbitrary transfer function against a direct computation ----

class FilteredResponseTest : public Timedomain2Test, public ::testing::WithParamInterface<Lengths> {
 protected:
  // The response as the steps define it, summed directly in long double: the padded record's
  // spectrum divided by NFFT, times TF over bins 0..NFFT/2 and its conjugate mirror above
  // (entry NFFT+2-j mirrors entry j), imaginary parts of bin 0 and of an even length's Nyquist
  // bin dropped, transformed back.
  std::vector<LongComplex> reference_response(int NPTS, int NFFT) const {
    std::vector<LongComplex> x;
    for (int k = 1; k <= NPTS; ++k) x.push_back({ACC(k), 0.0L});
    const ReferenceDft forward(NFFT, -1);
    const ReferenceDft inverse(NFFT, +1);
    const int NH = NFFT / 2 + 1;
    std::vector<LongComplex> Y;
    for (int n = 0; n < NFFT; ++n) {
      LongComplex X = forward.bin(x, n);
      X /= static_cast<long double>(NFFT);
      const LongComplex H = n + 1 <= NH && !(NFFT % 2 == 0 && n + 1 == NH)
                                ? LongComplex{TF(n + 1).re, TF(n + 1).im}
                                : LongComplex{TF(NFFT + 1 - n).re, -TF(NFFT + 1 - n).im};
      Y.push_back(X * H);
    }
    Y[0].imag(0.0L);
    if (NFFT % 2 == 0) Y[static_cast<std::size_t>(NFFT / 2)].imag(0.0L);
    std::vector<LongComplex> y;
    for (int k = 0; k < NFFT; ++k) y.push_back(inverse.bin(Y, k));
    return y;
  }
};

TEST_P(FilteredResponseTest, MatchesTheDirectSumAndIsReal) {
  const auto [NPTS, NFFT] = GetParam();
  fill_random_record(NPTS, 4);
  std::mt19937 generator(9);
  std::uniform_real_distribution<float> uniform(-1.0F, 1.0F);
  const int NH = NFFT / 2 + 1;
  for (int j = 1; j <= NH; ++j) TF(j) = {uniform(generator), uniform(generator)};
  // Entries above NH must not be read: the mirror supplies the upper bins.
  set_transfer_function(NH + 1, frequency_capacity, {1000.0F, 1000.0F});
  run(NFFT, NPTS);

  const std::vector<LongComplex> expected = reference_response(NPTS, NFFT);
  for (int k = 1; k <= NFFT; ++k) {
    const LongComplex& y = expected[static_cast<std::size_t>(k - 1)];
    ASSERT_LT(std::fabs(y.imag()), 1e-15L) << k;  // the mirrored spectrum is Hermitian
    ASSERT_NEAR(RESP(k).re, static_cast<double>(y.real()), 1e-6) << k;
    ASSERT_NEAR(RESP(k).im, 0.0, 1e-6) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, FilteredResponseTest,
                         ::testing::Values(Lengths{1, 1}, Lengths{2, 2}, Lengths{3, 3},
                                           Lengths{4, 4}, Lengths{5, 7}, Lengths{700, 1024},
                                           Lengths{700, 1000}, Lengths{700, 1001},
                                           Lengths{2999, 3001}));

// ---- what the frequency grid does to a record ----

class RecordLengthTest : public Timedomain2Test, public ::testing::WithParamInterface<int> {};

TEST_P(RecordLengthTest, GridCutOffRemovesASineAboveItAndKeepsOneBelow) {
  // NFREQ = 51 grid frequencies fill TF(1..51); the entries above stay 0.
  const int N = GetParam();
  set_transfer_function(1, 51, {1.0F, 0.0F});
  for (int bin : {100, 20}) {
    SCOPED_TRACE(bin);
    fill_sine(N, bin);
    run(N, N);
    for (int k = 1; k <= N; ++k) {
      ASSERT_NEAR(RESP(k).re, bin > 50 ? 0.0 : static_cast<double>(ACC(k)), 1e-6) << k;
    }
  }
}

TEST_P(RecordLengthTest, ConstantRecordComesOutTimesTheRealPartOfTheFirstEntry) {
  const int N = GetParam();
  const float c = 0.37F;
  for (int k = 1; k <= N; ++k) ACC(k) = c;
  std::mt19937 generator(17);
  std::uniform_real_distribution<float> uniform(-1.0F, 1.0F);
  for (int j = 2; j <= frequency_capacity; ++j) TF(j) = {uniform(generator), uniform(generator)};
  TF(1) = {0.8F, -0.45F};
  run(N, N);
  for (int k = 1; k <= N; ++k) {
    ASSERT_NEAR(RESP(k).re, 0.37 * 0.8, 1e-6) << k;
    ASSERT_NEAR(RESP(k).im, 0.0, 1e-6) << k;
  }
}

TEST_P(RecordLengthTest, SineAtABinIsScaledAndShiftedByThatBinAlone) {
  // One undamped layer on a rigid base: TF = 1 / cos(omega H / Vs). Bin 37 of a record at
  // DT = 0.01 s through 20 m of soil with Vs = 250 m/s; then the same with a phase lead.
  const int N = GetParam();
  const int bin = 37;
  const double DT = 0.01, H = 20.0, Vs = 250.0;
  const double omega = bin * 2.0 * std::numbers::pi / (N * DT);
  const double amplification = 1.0 / std::cos(omega * H / Vs);
  ASSERT_GT(std::fabs(amplification), 1.5);  // far from trivial; negative reverses the phase
  for (double phase : {0.0, 0.6}) {
    SCOPED_TRACE(phase);
    fill_sine(N, bin);
    set_transfer_function(1, frequency_capacity, {});
    TF(bin + 1) = {static_cast<float>(amplification * std::cos(phase)),
                   static_cast<float>(amplification * std::sin(phase))};
    run(N, N);
    for (int k = 0; k < N; ++k) {
      ASSERT_NEAR(RESP(k + 1).re, amplification * sine_at(bin, k, N, phase), 2e-6) << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EvenOddAndPowerOfTwo, RecordLengthTest,
                         ::testing::Values(1024, 1000, 1001, 2047));

TEST_F(Timedomain2Test, ShorterRecordOnASecondCallIsPaddedWithZeros) {
  fill_random_record(1024, 1);
  set_transfer_function(1, frequency_capacity, {1.0F, 0.0F});
  run(1024, 1024);
  fill_random_record(10, 2);
  run(1024, 10);
  for (int k = 1; k <= 10; ++k) ASSERT_NEAR(RESP(k).re, ACC(k), 1e-6) << k;
  for (int k = 11; k <= 1024; ++k) ASSERT_NEAR(RESP(k).re, 0.0, 1e-6) << k;
}

// ---- run-time errors ----

using Timedomain2DeathTest = Timedomain2Test;

constexpr const char* subscript_report =
    "run-time error F6096: \\$DEBUG\r\n- array subscript expression out of range\r\n\r\n"
    "Execution traceback:\r\n";
constexpr const char* caller =
    "\t\tfrom main program in solver/tests/timedomain2_test.cc\\([0-9]+\\)\r\n$";

TEST_F(Timedomain2DeathTest, TransformLongerThanTheCapacitiesEndsTheRun) {
  fill_random_record(10, 3);
  // 32769 is no power of two and longer than the longest other transform; 65536 passes the
  // padded record's 33000 entries.
  EXPECT_EXIT(
      run(32769, 10), ::testing::ExitedWithCode(1),
      ::testing::ContainsRegex(std::string(subscript_report) +
                               "\t\tfrom FOUR2 in solver/[a-z0-9_]+\\.(cc|h)\\([0-9]+\\)\r\n"
                               "\t\tfrom TIMEDOMAIN2 in solver/timedomain2.cc\\([0-9]+\\)\r\n" +
                               caller));
  EXPECT_EXIT(run(65536, 10), ::testing::ExitedWithCode(1),
              ::testing::ContainsRegex(
                  std::string(subscript_report) +
                  "\t\tfrom TIMEDOMAIN2 in solver/[a-z0-9_]+\\.(cc|h)\\([0-9]+\\)\r\n" + caller));
}

TEST_F(Timedomain2DeathTest, FilteredBinBeyondTheSinglePrecisionRangeOverflows) {
  // An impulse of 3e38 has 3e38 / 4 in every bin; a transfer function of 1000 overflows.
  ACC(1) = 3.0e38F;
  set_transfer_function(1, frequency_capacity, {1000.0F, 0.0F});
  EXPECT_EXIT(run(4, 4), ::testing::ExitedWithCode(1),
              ::testing::ContainsRegex(
                  "run-time error M6104: MATH\r\n- floating-point error: overflow\r\n\r\n"
                  "Execution traceback:\r\n"
                  "\t\tfrom TIMEDOMAIN2 in solver/timedomain2.cc\\([0-9]+\\)\r\n" +
                  std::string(caller)));
}

TEST_F(Timedomain2DeathTest, RecordLongerThanItsDeclaredLengthEndsTheRun) {
  const int N = 100;
  EXPECT_EXIT(TIMEDOMAIN2(N, 256, 200, ACC, TF, RESP), ::testing::ExitedWithCode(1),
              ::testing::ContainsRegex(
                  std::string(subscript_report) +
                  "\t\tfrom TIMEDOMAIN2 in solver/timedomain2.cc\\([0-9]+\\)\r\n" + caller));
}

}  // namespace
}  // namespace tavro
