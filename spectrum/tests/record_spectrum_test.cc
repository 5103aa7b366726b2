// The spectrum of the El Centro record against a direct integration of the oscillator by the
// classic fourth-order Runge-Kutta method on a step 100 times smaller, over the same linearly
// interpolated record.
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "records/oscillator.h"
#include "spectrum/history.h"
#include "spectrum/response_spectrum.h"

namespace spectrum {
namespace {

using namespace records;  // the oscillator under test

constexpr int refinement = 100;

struct Integrated {
  std::vector<double> x_at_samples;  // x at the record's own instants
  double peak = 0;                   // over every fine step
};

Integrated runge_kutta(const std::vector<double>& a, double dt, double period, double zeta) {
  const double omega = 2 * std::numbers::pi / period;
  const double h = dt / refinement;
  auto acceleration = [&](std::size_t i, double fraction) {
    return a[i] + (a[i + 1] - a[i]) * fraction;
  };
  auto derivative = [&](double x, double v, double ground) {
    return -ground - 2 * zeta * omega * v - omega * omega * x;
  };
  Integrated result;
  result.x_at_samples.push_back(0);
  double x = 0, v = 0;
  for (std::size_t i = 0; i + 1 < a.size(); ++i) {
    for (int j = 0; j < refinement; ++j) {
      const double g0 = acceleration(i, double(j) / refinement);
      const double gm = acceleration(i, (j + 0.5) / refinement);
      const double g1 = acceleration(i, double(j + 1) / refinement);
      const double k1x = v, k1v = derivative(x, v, g0);
      const double k2x = v + h / 2 * k1v, k2v = derivative(x + h / 2 * k1x, v + h / 2 * k1v, gm);
      const double k3x = v + h / 2 * k2v, k3v = derivative(x + h / 2 * k2x, v + h / 2 * k2v, gm);
      const double k4x = v + h * k3v, k4v = derivative(x + h * k3x, v + h * k3v, g1);
      x += h / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
      v += h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
      result.peak = std::max(result.peak, std::abs(x));
    }
    result.x_at_samples.push_back(x);
  }
  return result;
}

class RecordSpectrumTest : public ::testing::TestWithParam<double> {
 protected:
  static void SetUpTestSuite() {
    const History record =
        read_history(SPECTRUM_FIXTURES "/elCentro.AT2", "elCentro.AT2", 4, 12000);
    dt_ = record.dt;
    ground_ = record.samples;
    for (double& g : ground_) g *= gravity;
  }
  static inline std::vector<double> ground_;
  static inline double dt_ = 0;
};

TEST_P(RecordSpectrumTest, RecurrenceMatchesAFineIntegrationAtEverySample) {
  const double period = GetParam(), zeta = 0.05;
  const Integrated reference = runge_kutta(ground_, dt_, period, zeta);
  const Recurrence r = nigam_jennings(2 * std::numbers::pi / period, zeta, dt_);
  OscillatorState state;
  double worst = 0;
  for (std::size_t i = 1; i < ground_.size(); ++i) {
    state = advance(r, state, ground_[i - 1], ground_[i]);
    worst = std::max(worst, std::abs(state.x - reference.x_at_samples[i]));
  }
  // The error is RK4's: (w h)^5 / 120 per step, 8e-9 at T = 0.02 s, over the oscillator's memory
  // of some 1 / (zeta w h) steps.
  EXPECT_LT(worst / reference.peak, 1e-6) << "T " << period;
}

TEST_P(RecordSpectrumTest, SpectrumMatchesAFineIntegration) {
  const double period = GetParam(), zeta = 0.05;
  const Integrated reference = runge_kutta(ground_, dt_, period, zeta);
  const double sd = peak_displacement(ground_, dt_, period, zeta);
  // Both peaks are taken at discrete instants; the recurrence's sub-steps keep its miss below
  // 1 - cos(pi/100), 5e-4.
  EXPECT_LE(sd, reference.peak * (1 + 1e-7)) << "T " << period;
  EXPECT_GT(sd, reference.peak * (1 - 5e-4)) << "T " << period;
}

INSTANTIATE_TEST_SUITE_P(Periods, RecordSpectrumTest,
                         ::testing::Values(0.02, 0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 4.0));

}  // namespace
}  // namespace spectrum
