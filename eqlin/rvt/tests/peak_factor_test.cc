// Spectral moments and the peak factors of Vanmarcke (1975) and Cartwright & Longuet-Higgins
// (1956), against closed forms and an independent quadrature.
#include "eqlin/rvt/peak_factor.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace eqlin::rvt {
namespace {

constexpr double pi = std::numbers::pi;

// Frequencies from f1 to f2, unevenly spaced (geometric), both ends included.
std::vector<double> uneven_grid(double f1, double f2, int count) {
  std::vector<double> f;
  for (int i = 0; i < count; ++i) f.push_back(f1 * std::pow(f2 / f1, i / (count - 1.0)));
  f.back() = f2;
  return f;
}

// 2 (2 pi)^k times the integral of (p0 + p1 f) f^k over [f1, f2]: the moments of a spectrum
// whose |X|^2 is p0 + p1 f (p1 = 0: band-limited white noise).
double moment(int k, double f1, double f2, double p0, double p1) {
  const auto power = [](double f, int n) { return std::pow(f, n) / n; };
  return 2 * std::pow(2 * pi, k) *
         (p0 * (power(f2, k + 1) - power(f1, k + 1)) + p1 * (power(f2, k + 2) - power(f1, k + 2)));
}

struct Band {
  double f1, f2;  // Hz
  int points;
  double p0, p1;  // |X|^2 = p0 + p1 f
};

TEST(SpectralMoments, AreExactForPowerLinearBetweenTheGridsFrequencies) {
  const Band bands[] = {
      {0.5, 20, 7, 0.04, 0},      // white noise on a coarse uneven grid
      {0, 50, 2049, 1e-6, 0},     // white noise from 0 Hz, the engine's bins
      {8, 8.5, 2, 3, 0},          // a narrow band, two points
      {1, 30, 40, 0.01, 0.002},   // power rising linearly
      {0.1, 10, 13, 2.0, -0.19},  // power falling linearly to near 0
  };
  for (const Band& band : bands) {
    SCOPED_TRACE(testing::Message() << band.f1 << " to " << band.f2 << " Hz");
    std::vector<double> f =
        band.f1 > 0 ? uneven_grid(band.f1, band.f2, band.points) : std::vector<double>(band.points);
    if (band.f1 == 0)
      for (int i = 0; i < band.points; ++i) f[i] = band.f2 * i / (band.points - 1.0);
    std::vector<double> amplitude;
    for (const double at : f) amplitude.push_back(std::sqrt(band.p0 + band.p1 * at));
    const SpectralMoments m = spectral_moments(f, amplitude);
    const double expected[] = {moment(0, band.f1, band.f2, band.p0, band.p1),
                               moment(1, band.f1, band.f2, band.p0, band.p1),
                               moment(2, band.f1, band.f2, band.p0, band.p1),
                               moment(4, band.f1, band.f2, band.p0, band.p1)};
    const double got[] = {m.m0, m.m1, m.m2, m.m4};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k] / expected[k], 1, 1e-12) << "moment " << k;
  }
}

TEST(SpectralMoments, RefuseArraysThatDoNotFit) {
  const std::vector<double> f = {0, 1, 2}, two = {1, 1}, three = {1, 1, 1};
  EXPECT_THROW(spectral_moments(f, two), std::invalid_argument);
  const std::vector<double> falling = {0, 2, 1};
  EXPECT_THROW(spectral_moments(falling, three), std::invalid_argument);
  const std::vector<double> repeated = {0, 1, 1};
  EXPECT_THROW(spectral_moments(repeated, three), std::invalid_argument);
}

// The peak of band-limited white noise: rms from Parseval (m0 = 2 A^2 (f2 - f1) over the
// duration), the peak factor from the closed-form moments, each model with its own count:
// zero crossings for V75, extrema for CLH56, both over the ground-motion duration.
TEST(PeakCalculator, PeakOfWhiteNoiseIsTheClosedFormPeakFactorTimesTheParsevalRms) {
  const double f1 = 0.5, f2 = 12, a = 0.03;
  const std::vector<double> f = uneven_grid(f1, f2, 25);
  const std::vector<double> amplitude(f.size(), a);
  const double m0 = moment(0, f1, f2, a * a, 0), m1 = moment(1, f1, f2, a * a, 0),
               m2 = moment(2, f1, f2, a * a, 0), m4 = moment(4, f1, f2, a * a, 0);
  for (const double duration : {3.0, 12.0, 40.0}) {
    SCOPED_TRACE(testing::Message() << duration << " s");
    const double rms = std::sqrt(2 * a * a * (f2 - f1) / duration);
    const double v75 = vanmarcke_peak_factor(std::sqrt(m2 / m0) / pi * duration,
                                             std::sqrt(1 - m1 * m1 / (m0 * m2)));
    const double clh56 = cartwright_longuet_higgins_peak_factor(std::sqrt(m4 / m2) / pi * duration,
                                                                m2 / std::sqrt(m0 * m4));
    EXPECT_NEAR(PeakCalculator(PeakFactorModel::v75, duration).peak(f, amplitude), v75 * rms,
                1e-9 * v75 * rms);
    EXPECT_NEAR(PeakCalculator(PeakFactorModel::clh56, duration).peak(f, amplitude), clh56 * rms,
                1e-9 * clh56 * rms);
  }
}

// The peak from the power spectrum is the peak from the amplitudes: the same moments, but for
// the rounding of a root and a square per frequency, on a spectrum far from flat.
TEST(PeakCalculator, PeakOfThePowerSpectrumIsThePeakOfTheAmplitudes) {
  const std::vector<double> f = uneven_grid(0.1, 40, 300);
  std::vector<double> amplitude, power;
  for (const double frequency : f) {
    amplitude.push_back(0.02 * frequency / (1 + 0.1 * frequency * frequency) *
                        std::exp(-0.04 * pi * frequency));
    power.push_back(amplitude.back() * amplitude.back());
  }
  const SpectralMoments by_amplitude = spectral_moments(f, amplitude);
  const SpectralMoments by_power = power_spectral_moments(f, power);
  EXPECT_NEAR(by_power.m0, by_amplitude.m0, 1e-14 * by_amplitude.m0);
  EXPECT_NEAR(by_power.m4, by_amplitude.m4, 1e-14 * by_amplitude.m4);
  for (const PeakFactorModel model : {PeakFactorModel::v75, PeakFactorModel::clh56}) {
    const PeakCalculator peaks(model, 9.0);
    EXPECT_NEAR(peaks.peak_of_power(f, power), peaks.peak(f, amplitude),
                1e-13 * peaks.peak(f, amplitude));
  }
  EXPECT_THROW(power_spectral_moments(f, std::vector<double>(3, 1.0)), std::invalid_argument);
}

TEST(PeakCalculator, PeakOfNoMotionIsZero) {
  const std::vector<double> f = {0, 1, 2, 3}, zero(4, 0.0);
  EXPECT_EQ(PeakCalculator(PeakFactorModel::v75, 10).peak(f, zero), 0);
  EXPECT_EQ(PeakCalculator(PeakFactorModel::clh56, 10).peak(f, zero), 0);
}

// The CLH56 expected peak factor in closed form: expanding 1 - (1 - xi e^{-z^2})^N
// binomially, sqrt(2) * integral = sqrt(pi/2) * sum over k >= 1 of (-1)^(k+1) C(N, k) xi^k /
// sqrt(k), summed in long double: finite for a whole N, converging for xi < 1 otherwise.
long double clh56_series(long double n, long double xi) {
  long double sum = 0, binomial = 1, power = 1;
  for (int k = 1; k <= 200000 && binomial != 0; ++k) {
    binomial = binomial * (n - k + 1) / k;
    power *= xi;
    sum += (k % 2 ? 1 : -1) * binomial * power / std::sqrt(static_cast<long double>(k));
  }
  return std::sqrt(std::numbers::pi_v<long double> / 2) * sum;
}

TEST(CartwrightLonguetHiggins, MatchesTheBinomialSeries) {
  const struct {
    double extrema, xi;
  } cases[] = {{1, 1.0},  {2, 1.0},   {5, 0.6},   {12, 0.95},  {30, 1.0},
               {40, 0.3}, {2.5, 0.9}, {0.5, 0.8}, {0.3, 0.999}};
  for (const auto& c : cases) {
    const double expected = static_cast<double>(clh56_series(c.extrema, c.xi));
    EXPECT_NEAR(cartwright_longuet_higgins_peak_factor(c.extrema, c.xi) / expected, 1, 1e-6)
        << c.extrema << " extrema, xi " << c.xi;
  }
  // One extremum of a narrow band: the mean of the Rayleigh distribution.
  EXPECT_NEAR(cartwright_longuet_higgins_peak_factor(1, 1), std::sqrt(pi / 2), 1e-6);
}

// A narrow band (xi = 1) with many extrema tends to the Rayleigh asymptote of the largest of
// N maxima, sqrt(2 ln N) + gamma / sqrt(2 ln N) (Cartwright & Longuet-Higgins 1956), the next
// term of order (2 ln N)^{-3/2}.
TEST(CartwrightLonguetHiggins, TendsToTheRayleighAsymptoteForANarrowBand) {
  constexpr double euler_gamma = 0.5772156649015329;
  for (const double n : {1e3, 1e5, 1e7}) {
    const double root = std::sqrt(2 * std::log(n));
    const double asymptote = root + euler_gamma / root;
    EXPECT_NEAR(cartwright_longuet_higgins_peak_factor(n, 1), asymptote, 1 / std::pow(root, 3))
        << n << " extrema";
  }
}

// Vanmarcke's distribution written out directly and integrated by composite Simpson in long
// double, nothing shared with the library's quadrature.
long double vanmarcke_by_simpson(long double n, long double bandwidth) {
  const long double c = std::sqrt(std::numbers::pi_v<long double> / 2) *
                        std::pow(bandwidth, static_cast<long double>(1.2));
  const auto survival = [&](long double r) -> long double {
    if (r == 0) return 1;
    const long double a = std::exp(-r * r / 2);
    const long double cdf = (1 - a) * std::exp(-n * a * (1 - std::exp(-c * r)) / (1 - a));
    return 1 - cdf;
  };
  const int intervals = 40000;
  const long double end = 14, h = end / intervals;
  long double sum = survival(0) + survival(end);
  for (int i = 1; i < intervals; ++i) sum += (i % 2 ? 4 : 2) * survival(i * h);
  return sum * h / 3;
}

TEST(Vanmarcke, MatchesAnIndependentQuadratureToOnePartInAMillion) {
  const struct {
    double crossings, bandwidth;
  } cases[] = {{0.5, 0.6}, {2, 0.3},  {10, 0.1},   {50, 0.5},
               {300, 0.8}, {5000, 1}, {1e5, 0.05}, {1e6, 0.4}};
  for (const auto& c : cases) {
    const double expected = static_cast<double>(vanmarcke_by_simpson(c.crossings, c.bandwidth));
    EXPECT_NEAR(vanmarcke_peak_factor(c.crossings, c.bandwidth) / expected, 1, 1e-6)
        << c.crossings << " crossings, bandwidth " << c.bandwidth;
  }
}

// With no bandwidth every crossing comes in one clump: the peak is Rayleigh whatever the
// number of crossings, of mean sqrt(pi/2).
TEST(Vanmarcke, ANarrowBandClumpsIntoTheRayleighMean) {
  for (const double n : {1.0, 100.0, 1e5})
    EXPECT_NEAR(vanmarcke_peak_factor(n, 0), std::sqrt(pi / 2), 1e-6) << n << " crossings";
}

TEST(PeakCalculator, RefusesADurationNotFiniteAndPositive) {
  for (const double duration : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity()})
    EXPECT_THROW(PeakCalculator(PeakFactorModel::v75, duration), std::invalid_argument) << duration;
}

TEST(PeakCalculator, SaysBooreThompsonIsNotAvailable) {
  EXPECT_THAT(
      [] {
        PeakCalculator(PeakFactorModel::bt15, 10, Event{6.5, 30, Region::wna});
      },
      testing::ThrowsMessage<std::invalid_argument>(testing::StrEq(
          "the Boore & Thompson (2015) coefficients are not available in this build")));
}

}  // namespace
}  // namespace eqlin::rvt
