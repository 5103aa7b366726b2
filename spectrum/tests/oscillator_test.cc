#include "records/oscillator.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "spectrum/history.h"
#include "spectrum/response_spectrum.h"

namespace spectrum {
namespace {

using namespace records;  // the oscillator under test

constexpr double pi = std::numbers::pi;

// Under a step a0 from rest, x(t) = -(a0/w^2) (1 - e^(-z w t) (cos wd t + z/sqrt(1-z^2) sin wd t)),
// whose peak at t = pi/wd is (a0/w^2) (1 + exp(-z pi / sqrt(1 - z^2))).
double step_response(double a0, double omega, double zeta, double t) {
  const double root = std::sqrt(1 - zeta * zeta);
  const double wd = omega * root;
  return -a0 / (omega * omega) *
         (1 - std::exp(-zeta * omega * t) * (std::cos(wd * t) + zeta / root * std::sin(wd * t)));
}

TEST(Oscillator, FollowsTheStepResponseExactlyAtEverySample) {
  for (double zeta : {0.0, 0.02, 0.05, 0.2, 0.9}) {
    for (double period : {0.05, 1.0, 4.0}) {
      const double omega = 2 * pi / period;
      const double dt = 0.01, a0 = 3.0;
      const Recurrence r = nigam_jennings(omega, zeta, dt);
      OscillatorState state;
      double worst = 0;
      for (int k = 1; k <= 2000; ++k) {
        state = advance(r, state, a0, a0);
        worst = std::max(worst, std::abs(state.x - step_response(a0, omega, zeta, k * dt)));
      }
      // Relative to the static displacement a0/w^2.
      EXPECT_LT(worst / (a0 / (omega * omega)), 1e-11) << "zeta " << zeta << " T " << period;
    }
  }
}

TEST(Oscillator, StepGivesTheKnownOvershoot) {
  for (double zeta : {0.0, 0.05, 0.2}) {
    for (double period : {0.1, 0.5, 2.0}) {
      const double omega = 2 * pi / period;
      const double dt = 0.01, a0 = 0.5;
      // Long enough for the first peak at pi/wd to pass.
      const std::vector<double> step(static_cast<std::size_t>(2 * period / dt) + 2, a0);
      const double expected =
          a0 / (omega * omega) * (1 + std::exp(-zeta * pi / std::sqrt(1 - zeta * zeta)));
      const double peak = peak_displacement(step, dt, period, zeta);
      EXPECT_LE(peak, expected * (1 + 1e-12)) << "zeta " << zeta << " T " << period;
      // The sub-steps put an instant within period/200 of the peak: 1 - cos(pi/100).
      EXPECT_GT(peak, expected * (1 - 5e-4)) << "zeta " << zeta << " T " << period;
    }
  }
}

TEST(Oscillator, UndampedResonanceGrowsByTheKnownEnvelope) {
  // x'' + w^2 x = -A sin(w t) from rest: x = -(A / (2 w^2)) (sin w t - w t cos w t); the
  // envelope grows as A t / (2 w).
  const double period = 0.5, amplitude = 2.0, omega = 2 * pi / period;
  const int per_period = 200, periods = 10;
  const double dt = period / per_period;
  std::vector<double> ground(per_period * periods + 1);
  for (std::size_t k = 0; k < ground.size(); ++k)
    ground[k] = amplitude * std::sin(omega * static_cast<double>(k) * dt);

  const Recurrence r = nigam_jennings(omega, 0.0, dt);
  OscillatorState state;
  double worst = 0;
  for (std::size_t k = 1; k < ground.size(); ++k) {
    state = advance(r, state, ground[k - 1], ground[k]);
    const double t = static_cast<double>(k) * dt;
    const double exact =
        -amplitude / (2 * omega * omega) * (std::sin(omega * t) - omega * t * std::cos(omega * t));
    worst = std::max(worst, std::abs(state.x - exact));
  }
  const double t_end = period * periods;
  const double envelope_end = amplitude * t_end / (2 * omega);
  // The straight pieces between samples of the sine differ from it by (w dt)^2 / 8 = 1.2e-4.
  EXPECT_LT(worst / envelope_end, 5e-4);

  // The peak is near the end, where |x| reaches A/(2 w^2) sqrt(1 + (w t)^2).
  const double peak = peak_displacement(ground, dt, period, 0.0);
  const double expected = amplitude / (2 * omega * omega) * std::hypot(1.0, omega * t_end);
  EXPECT_NEAR(peak / expected, 1.0, 1e-3);
}

TEST(Oscillator, SubStepsKeepEachStepWithinAHundredthOfThePeriod) {
  EXPECT_EQ(substeps(0.01, 4.0), 1);
  EXPECT_EQ(substeps(0.01, 1.0), 1);
  EXPECT_EQ(substeps(0.01, 0.5), 2);
  EXPECT_EQ(substeps(0.02, 0.01), 200);
  EXPECT_EQ(substeps(0.02, 1e-6), 1000);
}

TEST(ResponseSpectrum, PsaAtAVeryShortPeriodIsThePeakGroundAcceleration) {
  const History record = read_history(SPECTRUM_FIXTURES "/elCentro.AT2", "elCentro.AT2", 4, 12000);
  const double pga = 0.31882;
  // Damping lets the ringing that each kink of the record starts die away; an undamped
  // oscillator would pile it up.
  for (double zeta : {0.02, 0.05, 0.2}) {
    const auto points = response_spectrum(record.samples, record.dt, 0.002, 1, zeta);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_NEAR(points[0].psa / pga, 1.0, 2e-3) << "zeta " << zeta;
  }
}

TEST(ResponseSpectrum, GivesPeriodsFromTheirIndexAndPseudoValuesFromSd) {
  std::vector<double> ground(500, 0.0);
  ground[10] = 0.1;
  const auto points = response_spectrum(ground, 0.01, 0.1, 30, 0.05);
  ASSERT_EQ(points.size(), 30u);
  for (std::size_t k = 0; k < points.size(); ++k) {
    const double period = static_cast<double>(k + 1) * 0.1;
    EXPECT_EQ(points[k].period, period);
    const double omega = 2 * pi / period;
    std::vector<double> in_m(ground);
    for (double& a : in_m) a *= gravity;
    EXPECT_EQ(points[k].sd, peak_displacement(in_m, 0.01, period, 0.05));
    EXPECT_DOUBLE_EQ(points[k].psv, omega * points[k].sd);
    EXPECT_DOUBLE_EQ(points[k].psa, omega * omega * points[k].sd / 9.80665);
  }
  EXPECT_EQ(points.back().period, 3.0);
}

// The batched form is the same recurrence as advance(), one oscillator per period; its peaks
// are those of the states at the samples, bit for bit.
TEST(Oscillator, BatchedPeaksAtSamplesEqualOneOscillatorAtATime) {
  std::vector<double> ground(800);
  for (std::size_t i = 0; i < ground.size(); ++i)
    ground[i] = std::sin(0.07 * static_cast<double>(i)) * std::exp(-0.004 * static_cast<double>(i));
  const std::vector<double> periods = {0.01, 0.05, 0.3, 1.0, 7.5};
  std::vector<double> peaks(periods.size());
  peak_displacements_at_samples(ground, 0.01, periods, 0.05, peaks);
  for (std::size_t p = 0; p < periods.size(); ++p) {
    const Recurrence r = nigam_jennings(2 * pi / periods[p], 0.05, 0.01);
    OscillatorState state;
    double peak = 0;
    for (std::size_t i = 0; i + 1 < ground.size(); ++i) {
      state = advance(r, state, ground[i], ground[i + 1]);
      peak = std::max(peak, std::abs(state.x));
    }
    EXPECT_EQ(peaks[p], peak) << "T " << periods[p];
  }
}

}  // namespace
}  // namespace spectrum
