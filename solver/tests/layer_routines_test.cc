// The wave number, the layer and base matrices, the chain and the transfer function, against
// the worked examples (values to three decimals) and the closed forms of an undamped layer.

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <complex>
#include <cstdint>

#include "solver/complex_arithmetic.h"
#include "solver/kkk.h"
#include "solver/layer_matrices.h"
#include "solver/matrix_chain.h"
#include "solver/model_data.h"
#include "solver/result_checks.h"

namespace tavro {
namespace {

constexpr double three_decimals = 0.0005;

void expect_near(Complex actual, double re, double im, double tolerance, const char* what) {
  EXPECT_NEAR(actual.re, re, tolerance) << what;
  EXPECT_NEAR(actual.im, im, tolerance) << what;
}

std::complex<double> wide(Complex c) {
  return {c.re, c.im};
}

std::uint32_t bits(float x) {
  return std::bit_cast<std::uint32_t>(x);
}

// cexp_plus_minus forms the cosine and sine of Im z once for exp(z) and exp(-z). That gives
// cexp's bits only while the library's cosine is even and its sine odd bit for bit, and while
// its sincosf, which the compiler may call in their place, agrees with both.
TEST(ComplexExponential, LibraryCosineIsEvenAndSineOddBitForBit) {
  // Called through volatile pointers, so that the compiler folds nothing.
  float (*volatile sine)(float) = ::sinf;
  float (*volatile cosine)(float) = ::cosf;
  void (*volatile sine_and_cosine)(float, float*, float*) = ::sincosf;
  // Every 1021st finite positive float: every binade and every reduction path.
  for (std::uint32_t b = 0; b < 0x7F800000U; b += 1021) {
    float y = std::bit_cast<float>(b);
    float s = 0, c = 0;
    sine_and_cosine(y, &s, &c);
    ASSERT_EQ(bits(sine(y)), bits(s)) << y;
    ASSERT_EQ(bits(cosine(y)), bits(c)) << y;
    ASSERT_EQ(bits(sine(-y)), bits(-s)) << y;
    ASSERT_EQ(bits(cosine(-y)), bits(c)) << y;
  }
}

TEST(ComplexExponential, PairGivesTheBitsOfBothExponentials) {
  for (float re = -87.0F; re <= 87.0F; re += 0.37F) {
    for (float im : {0.0F, -0.0F, 1e-30F, 0.5F, -0.785F, 3.1415927F, 7.0F, -123.4F, 5e4F, 3e9F}) {
      Complex z{re, im};
      ExponentialPair pair = cexp_plus_minus(z);
      Complex plus = cexp(z), minus = cexp(Complex{-re, -im});
      EXPECT_EQ(bits(pair.plus.re), bits(plus.re)) << re << ' ' << im;
      EXPECT_EQ(bits(pair.plus.im), bits(plus.im)) << re << ' ' << im;
      EXPECT_EQ(bits(pair.minus.re), bits(minus.re)) << re << ' ' << im;
      EXPECT_EQ(bits(pair.minus.im), bits(minus.im)) << re << ' ' << im;
    }
  }
}

class LayerRoutines : public ::testing::Test {
 protected:
  void SetUp() override { std::feclearexcept(FE_ALL_EXCEPT); }

  // The example layer: Vs = 10 exactly.
  const float EMOD = 250.0F, RHO = 1.0F, POIS = 0.25F, DAMP = 0.05F, THK = 1.0F, OMEGA = 10.0F;
  LayerComplex WAVK;
  const int N = layer_capacity;
};

TEST_F(LayerRoutines, WaveNumberOfTheExampleLayer) {
  KKK(N, 3, OMEGA, EMOD, RHO, DAMP, POIS, WAVK);
  expect_near(WAVK(3), 0.996, -0.050, three_decimals, "damped");
  // Magnitude OMEGA / (Vs (1 + 4 DAMP^2)^(1/4)).
  EXPECT_NEAR(std::abs(wide(WAVK(3))), 10.0 / (10.0 * std::pow(1.0 + 4 * 0.05 * 0.05, 0.25)), 1e-6);

  const float undamped = 0.0F;
  KKK(N, 4, OMEGA, EMOD, RHO, undamped, POIS, WAVK);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(WAVK(4).re), std::bit_cast<std::uint32_t>(1.0F));
  EXPECT_EQ(WAVK(4).im, 0.0F);
  // Only entry J is written.
  EXPECT_EQ(WAVK(2), (Complex{0.0F, 0.0F}));
  EXPECT_EQ(WAVK(5), (Complex{0.0F, 0.0F}));
}

TEST_F(LayerRoutines, LayerMatrixOfTheExampleLayer) {
  KKK(N, 1, OMEGA, EMOD, RHO, DAMP, POIS, WAVK);
  ComplexMatrix L;
  LAMD(WAVK(1), THK, EMOD, DAMP, POIS, L);
  expect_near(L.e11, 0.544, 0.042, three_decimals, "L(1,1)");
  EXPECT_EQ(L.e22, L.e11);
  expect_near(L.e21, -84.049, 2.701, three_decimals, "L(2,1)");
  // L(1,2) (k G*)^2 = -L(2,1) with k G* = 100.
  expect_near(L.e12, 84.049 / 1e4, -2.701 / 1e4, 1e-6, "L(1,2)");
  std::complex<double> determinant = wide(L.e11) * wide(L.e22) - wide(L.e12) * wide(L.e21);
  EXPECT_NEAR(determinant.real(), 1.0, 1e-5);
  EXPECT_NEAR(determinant.imag(), 0.0, 1e-5);
}

TEST_F(LayerRoutines, ZeroThicknessGivesTheIdentityAndNoDampingRealElements) {
  KKK(N, 1, OMEGA, EMOD, RHO, DAMP, POIS, WAVK);
  ComplexMatrix L;
  const float zero = 0.0F;
  LAMD(WAVK(1), zero, EMOD, DAMP, POIS, L);
  EXPECT_EQ(L.e11, (Complex{1.0F, 0.0F}));
  EXPECT_EQ(L.e22, (Complex{1.0F, 0.0F}));
  EXPECT_EQ(L.e12.re, 0.0F);
  EXPECT_EQ(L.e21.re, 0.0F);

  const float undamped = 0.0F;
  KKK(N, 1, OMEGA, EMOD, RHO, undamped, POIS, WAVK);
  LAMD(WAVK(1), THK, EMOD, undamped, POIS, L);
  for (Complex e : {L.e11, L.e21, L.e12, L.e22}) EXPECT_EQ(e.im, 0.0F);
  EXPECT_NEAR(L.e11.re, std::cos(1.0), 1e-6);
  EXPECT_NEAR(L.e21.re, -100.0 * std::sin(1.0), 1e-4);
}

TEST_F(LayerRoutines, BaseMatrixCarriesNoDampingInItsImpedance) {
  const float base_emod = 1000.0F;  // Vs = 20
  for (float base_damp : {0.0F, 0.02F, 0.3F}) {
    KKK(N, 2, OMEGA, base_emod, RHO, base_damp, POIS, WAVK);
    ComplexMatrix B;
    LAMDB(WAVK(2), base_emod, base_damp, POIS, B);
    EXPECT_EQ(B.e11, (Complex{1.0F, 0.0F}));
    EXPECT_EQ(B.e21, (Complex{1.0F, 0.0F}));
    expect_near(B.e12, 0.0, -0.005, 1e-7, "BMAT(1,2)");
    expect_near(B.e22, 0.0, 0.005, 1e-7, "BMAT(2,2)");
  }
}

TEST(LayerRoutinesDeathTest, AnIndexBeyondTheDeclaredLengthEndsTheRun) {
  LayerComplex WAVK;
  const int N = layer_capacity, beyond = layer_capacity + 1, none = 0;
  const float OMEGA = 10, EMOD = 250, RHO = 1, DAMP = 0.05F, POIS = 0.25F;
  EXPECT_EXIT(KKK(N, beyond, OMEGA, EMOD, RHO, DAMP, POIS, WAVK), ::testing::ExitedWithCode(1),
              "F6096: \\$DEBUG\r\n- array subscript expression out of range\r\n\r\n"
              "Execution traceback:\r\n\t\tfrom KKK in solver/kkk.cc");
  EXPECT_EXIT(KKK(N, none, OMEGA, EMOD, RHO, DAMP, POIS, WAVK), ::testing::ExitedWithCode(1),
              "F6096");
  // A declared length above the storage is refused before any index is used.
  const int too_long = layer_capacity + 1, one = 1;
  EXPECT_EXIT(KKK(too_long, one, OMEGA, EMOD, RHO, DAMP, POIS, WAVK), ::testing::ExitedWithCode(1),
              "F6096");
}

TEST(LayerRoutinesDeathTest, AnOverflowThatVanishesInAQuotientIsStillReported) {
  // |re| = |im|: r = 1 and the scaled divisor 3e38 + 3e38 overflows; 1 / inf would be a quiet 0.
  std::feclearexcept(FE_ALL_EXCEPT);
  EXPECT_EXIT(real_over(1.0F, Complex{3e38F, 3e38F}), ::testing::ExitedWithCode(1),
              "M6104: MATH\r\n- floating-point error: overflow");
}

// A routine called as the frequency loop calls it: its results summed, and all evaluated again
// with each result checked when a sum is not finite.
template <class Call>
void in_the_frequency_loop(const Call& call) {
  evaluate_frequency(CheckMode::summed, call);
}

TEST(FrequencyLoop, AFlagRaisedWithoutAFailingSumEvaluatesTheFrequencyAgain) {
  // An overflow whose infinity vanishes in a finite result: no routine sees it, so the whole
  // computation runs again, with each result checked, and leaves the flags as one run would.
  int evaluations = 0;
  volatile float huge = 3e38F;
  std::feclearexcept(FE_ALL_EXCEPT);
  in_the_frequency_loop([&](ResultChecks& checks) {
    ++evaluations;
    EXPECT_EQ(checks.mode() == CheckMode::each_result, evaluations == 2);
    volatile float vanished = 1.0F / (huge * 10.0F);
    EXPECT_EQ(vanished, 0.0F);
  });
  EXPECT_EQ(evaluations, 2);
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT & ~FE_INEXACT & ~FE_UNDERFLOW), FE_OVERFLOW);
  std::feclearexcept(FE_ALL_EXCEPT);
  evaluations = 0;
  in_the_frequency_loop([&](ResultChecks&) { ++evaluations; });
  EXPECT_EQ(evaluations, 1);
}

TEST(LayerRoutinesDeathTest, AnOverflowThatVanishesInLAMDIsReportedInLAMD) {
  // P = i AK = (-1e19, 1e19) and G = (3e19, 0) give Q = (-3e38, 3e38): its scaled divisor
  // 3e38 + 3e38 overflows, and R = 1 / Q comes out as a finite 0. H is tiny, so exp(Z) is 1.
  static const Complex AK{1e19F, 1e19F};
  static const float H = 1e-30F, EMOD = 7.5e19F, DAMP = 0.0F, POIS = 0.25F;
  static ComplexMatrix L;
  const char* const report =
      "solver/layer_matrices.cc\\([0-9]+\\) : run-time error M6104: MATH\r\n"
      "- floating-point error: overflow\r\n\r\nExecution traceback:\r\n"
      "\t\tfrom LAMD in solver/layer_matrices.cc";
  std::feclearexcept(FE_ALL_EXCEPT);
  EXPECT_EXIT(LAMD(AK, H, EMOD, DAMP, POIS, L), ::testing::ExitedWithCode(1), report);
  EXPECT_EXIT(
      in_the_frequency_loop([](ResultChecks& checks) { LAMD(AK, H, EMOD, DAMP, POIS, L, checks); }),
      ::testing::ExitedWithCode(1), report);
}

// The element-by-element reference of MATF: B = A B as the statements of the chain form it.
ComplexMatrix reference_product(const ComplexMatrix& A, const ComplexMatrix& B) {
  return {
      cadd(cmul(A.e11, B.e11), cmul(A.e12, B.e21)), cadd(cmul(A.e21, B.e11), cmul(A.e22, B.e21)),
      cadd(cmul(A.e11, B.e12), cmul(A.e12, B.e22)), cadd(cmul(A.e21, B.e12), cmul(A.e22, B.e22))};
}

void expect_same_bits(const ComplexMatrix& actual, const ComplexMatrix& expected) {
  const Complex* a = &actual.e11;
  const Complex* e = &expected.e11;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(bits(a[i].re), bits(e[i].re)) << "element " << i;
    EXPECT_EQ(bits(a[i].im), bits(e[i].im)) << "element " << i;
  }
}

TEST(MatrixChain, ProductHasTheBitsOfTheElementByElementStatements) {
  // Values over many binades with both signs, zeros of both signs among them.
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1664525U + 1013904223U;
    int exponent = static_cast<int>(state >> 27) - 16;  // 2^-16 .. 2^15
    float value = std::ldexp(static_cast<float>(state & 0xFFFF) / 65536.0F, exponent);
    if ((state & 0x3F0000) == 0) value = 0.0F;
    return (state & 0x400000) ? -value : value;
  };
  for (int trial = 0; trial < 2000; ++trial) {
    ComplexMatrix A{{next(), next()}, {next(), next()}, {next(), next()}, {next(), next()}};
    ComplexMatrix B{{next(), next()}, {next(), next()}, {next(), next()}, {next(), next()}};
    ComplexMatrix expected = reference_product(A, B);
    ComplexMatrix checked_each = B;
    MATF(A, checked_each);
    expect_same_bits(checked_each, expected);
    in_the_frequency_loop([&](ResultChecks& checks) { MATF(A, B, checks); });
    expect_same_bits(B, expected);
  }
}

TEST(MatrixChain, FiniteElementsWhoseSumOverflowsPassQuietly) {
  // Each element of the product is finite, their sum is not: the elements are checked one by
  // one, the product is stored and no flag is left raised.
  const ComplexMatrix identity{{1.0F, 0.0F}, {0.0F, 0.0F}, {0.0F, 0.0F}, {1.0F, 0.0F}};
  ComplexMatrix B{{3e38F, 3e38F}, {3e38F, 3e38F}, {3e38F, 3e38F}, {3e38F, 3e38F}};
  const ComplexMatrix expected = B;
  std::feclearexcept(FE_ALL_EXCEPT);
  in_the_frequency_loop([&](ResultChecks& checks) { MATF(identity, B, checks); });
  expect_same_bits(B, expected);
  EXPECT_EQ(std::fetestexcept(FE_OVERFLOW | FE_INVALID), 0);
}

TEST(MatrixChainDeathTest, AFailingElementReportsTheFlagsItRaisedAndThoseBeforeIt) {
  // Only B(1,2) overflows: 2e38 * 2 + 0.
  const ComplexMatrix A{{2.0F, 0.0F}, {0.0F, 0.0F}, {0.0F, 0.0F}, {1.0F, 0.0F}};
  const ComplexMatrix B{{1.0F, 0.0F}, {0.0F, 0.0F}, {2e38F, 0.0F}, {1.0F, 0.0F}};
  auto product = [](const ComplexMatrix& left, const ComplexMatrix& right, int raised) {
    in_the_frequency_loop([&](ResultChecks& checks) {
      ComplexMatrix from_scratch = right;  // as the loop forms each frequency
      std::feclearexcept(FE_ALL_EXCEPT);
      if (raised != 0) std::feraiseexcept(raised);
      MATF(left, from_scratch, checks);
    });
  };
  EXPECT_EXIT(product(A, B, 0), ::testing::ExitedWithCode(1),
              "solver/matrix_chain.cc\\([0-9]+\\) : run-time error M6104: MATH\r\n"
              "- floating-point error: overflow\r\n\r\nExecution traceback:\r\n"
              "\t\tfrom MATF in solver/matrix_chain.cc");
  // An invalid operation that left a finite value before MATF is reported with the overflow.
  EXPECT_EXIT(product(A, B, FE_INVALID), ::testing::ExitedWithCode(1),
              "M6101: MATH\r\n- floating-point error: invalid");
  // The products of B(2,1) overflow and their difference is a NaN: an invalid operation.
  const ComplexMatrix C{{1.0F, 0.0F}, {2e38F, 2e38F}, {0.0F, 0.0F}, {1.0F, 0.0F}};
  const ComplexMatrix D{{2.0F, 2.0F}, {1.0F, 0.0F}, {0.0F, 0.0F}, {1.0F, 0.0F}};
  EXPECT_EXIT(product(C, D, 0), ::testing::ExitedWithCode(1),
              "M6101: MATH\r\n- floating-point error: invalid");
}

TEST(MatrixChain, ProductAgainstALongDoubleReference) {
  std::feclearexcept(FE_ALL_EXCEPT);
  ComplexMatrix A{{0.5F, -1.25F}, {3.0F, 0.1F}, {-2.0F, 7.5F}, {0.3F, 0.3F}};
  ComplexMatrix B{{1.1F, 0.2F}, {-0.7F, 4.0F}, {2.5F, -3.5F}, {0.01F, 9.0F}};
  ComplexMatrix T;
  INFMAT(T);
  MATF(A, T);
  EXPECT_EQ(T.e11, A.e11);
  EXPECT_EQ(T.e21, A.e21);
  EXPECT_EQ(T.e12, A.e12);
  EXPECT_EQ(T.e22, A.e22);

  using LD = std::complex<long double>;
  auto ld = [](Complex c) { return LD(c.re, c.im); };
  ComplexMatrix product = B;
  MATF(A, product);
  LD r11 = ld(A.e11) * ld(B.e11) + ld(A.e12) * ld(B.e21);
  LD r12 = ld(A.e11) * ld(B.e12) + ld(A.e12) * ld(B.e22);
  LD r21 = ld(A.e21) * ld(B.e11) + ld(A.e22) * ld(B.e21);
  LD r22 = ld(A.e21) * ld(B.e12) + ld(A.e22) * ld(B.e22);
  const long double bound = 1e-5L;
  EXPECT_LT(std::abs(ld(product.e11) - r11) / std::abs(r11), bound);
  EXPECT_LT(std::abs(ld(product.e12) - r12) / std::abs(r12), bound);
  EXPECT_LT(std::abs(ld(product.e21) - r21) / std::abs(r21), bound);
  EXPECT_LT(std::abs(ld(product.e22) - r22) / std::abs(r22), bound);
}

// The column of one layer over an optional base, through the routines as the run calls them.
Complex transfer_function(float omega, float thk, float emod, float damp, bool with_base,
                          float base_emod, float base_damp, float rho = 1.0F,
                          float base_rho = 1.0F) {
  std::feclearexcept(FE_ALL_EXCEPT);
  const int N = layer_capacity, NF = frequency_capacity, I = 7, JLAY = 1, JBASE = 2;
  const float POIS = 0.25F;
  static LayerComplex WAVK;
  static FrequencyComplex TF;
  ComplexMatrix TMAT, LMAT, BMAT;
  INFMAT(TMAT);
  KKK(N, JLAY, omega, emod, rho, damp, POIS, WAVK);
  LAMD(WAVK(JLAY), thk, emod, damp, POIS, LMAT);
  MATF(LMAT, TMAT);
  if (with_base) {
    KKK(N, JBASE, omega, base_emod, base_rho, base_damp, POIS, WAVK);
    LAMDB(WAVK(JBASE), base_emod, base_damp, POIS, BMAT);
    MATF(BMAT, TMAT);
  }
  TRANSFER(NF, I, TMAT, TF);
  return TF(I);
}

TEST(TransferFunction, WorkedExampleColumn) {
  expect_near(transfer_function(10, 1, 250, 0.05F, false, 0, 0), 1.827, -0.140, three_decimals,
              "damped, rigid base");
  EXPECT_NEAR(std::abs(wide(transfer_function(10, 1, 250, 0.05F, false, 0, 0))), 1.833,
              three_decimals);
  expect_near(transfer_function(10, 1, 250, 0.0F, false, 0, 0), 1.0 / std::cos(1.0), 0.0,
              three_decimals, "undamped, rigid base");
  Complex on_base = transfer_function(10, 1, 250, 0.05F, true, 1000, 0.02F);
  expect_near(on_base, 1.063, -0.881, three_decimals, "on the elastic base");
  EXPECT_NEAR(std::abs(wide(on_base)), 1.381, three_decimals);
}

TEST(TransferFunction, UndampedLayerOnARigidBaseIsOneOverCosKH) {
  // Vs = 10, H = 1: kH = omega / 10; stay clear of the poles at odd multiples of pi/2.
  for (float omega = 0.5F; omega < 60.0F; omega += 0.37F) {
    double kh = static_cast<double>(omega) / 10.0;
    if (std::fabs(std::cos(kh)) < 0.05) continue;
    Complex tf = transfer_function(omega, 1, 250, 0.0F, false, 0, 0);
    double expected = 1.0 / std::cos(kh);
    EXPECT_NEAR(tf.re, expected, 1e-5 * std::fabs(expected) * 10) << "omega " << omega;
    EXPECT_EQ(tf.im, 0.0F) << "omega " << omega;
  }
}

TEST(TransferFunction, UndampedLayerOnAnElasticBaseStaysBetweenOneAndOneOverAlpha) {
  // Layer Vs = 10, RHO = 1; base Vs = 20, RHO = 2: impedance ratio alpha = 10 / 40 = 0.25.
  const double alpha = 0.25;
  double smallest = 1e9, largest = 0;
  for (float omega = 0.1F; omega < 100.0F; omega += 0.01F) {
    double modulus =
        std::abs(wide(transfer_function(omega, 1, 250, 0.0F, true, 2000, 0.0F, 1.0F, 2.0F)));
    EXPECT_GE(modulus, 1.0 - 1e-5) << "omega " << omega;
    EXPECT_LE(modulus, 1.0 / alpha + 1e-4) << "omega " << omega;
    smallest = std::fmin(smallest, modulus);
    largest = std::fmax(largest, modulus);
  }
  // Both bounds are reached, at kH = n pi and at odd multiples of pi/2.
  EXPECT_NEAR(smallest, 1.0, 1e-3);
  EXPECT_NEAR(largest, 1.0 / alpha, 1e-2);
}

}  // namespace
}  // namespace tavro
