#include "eqlin/time/band_limited.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace eqlin::time {
namespace {

TEST(StepsPerSample, WholeStepsNoLongerThanAsked) {
  struct Case {
    double dt, time_step;
    std::size_t expected;
  };
  for (const Case& c : {Case{0.01, 0.001, 10}, Case{0.005, 0.001, 5}, Case{0.02, 0.001, 20},
                        Case{0.0025, 0.001, 3}, Case{0.01, 0.01, 1}, Case{0.01, 0.003, 4}})
    EXPECT_EQ(steps_per_sample(c.dt, c.time_step), c.expected) << c.dt << " / " << c.time_step;
}

TEST(SmoothLength, SmallestWithFactorsTwoThreeFive) {
  EXPECT_EQ(smooth_length(4500), 4500u);
  EXPECT_EQ(smooth_length(4501), 4608u);
  EXPECT_EQ(smooth_length(7), 8u);
  EXPECT_EQ(smooth_length(1), 1u);
}

// A sum of sines well below the record's Nyquist frequency, tapered to zero at both ends so
// that the padded series is band-limited in effect: the resampled series must follow the same
// function between the samples.
TEST(ResampleBandLimited, FollowsTheBandLimitedFunctionBetweenSamples) {
  const double dt = 0.01;
  const std::size_t count = 2000;
  const auto signal = [&](double t) {
    const double duration = dt * static_cast<double>(count - 1);
    const double taper = std::pow(std::sin(std::numbers::pi * t / duration), 4);
    return taper * (0.3 * std::sin(2 * std::numbers::pi * 1.3 * t) +
                    0.2 * std::cos(2 * std::numbers::pi * 7.1 * t + 0.4));
  };
  std::vector<double> samples(count);
  for (std::size_t k = 0; k < count; ++k) samples[k] = signal(dt * static_cast<double>(k));
  const std::size_t factor = 10;
  const std::vector<double> fine = resample_band_limited(samples, dt, factor);
  ASSERT_EQ(fine.size(), (count - 1) * factor + 1);
  double worst = 0;
  for (std::size_t k = 0; k < fine.size(); ++k) {
    const double t = dt * static_cast<double>(k) / static_cast<double>(factor);
    worst = std::max(worst, std::abs(fine[k] - signal(t)));
    if (k % factor == 0) {
      EXPECT_NEAR(fine[k], samples[k / factor], 1e-12);
    }
  }
  EXPECT_LT(worst, 1e-6);
}

TEST(ResampleBandLimited, FactorOneIsTheRecordItself) {
  const std::vector<double> samples{0.0, 1.0, -2.0, 0.5};
  EXPECT_EQ(resample_band_limited(samples, 0.01, 1), samples);
}

}  // namespace
}  // namespace eqlin::time
