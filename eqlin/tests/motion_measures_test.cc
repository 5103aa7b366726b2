#include "eqlin/motion_measures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "eqlin/konno_ohmachi.h"
#include "eqlin/motion_record.h"
#include "records/gravity.h"

namespace eqlin {
namespace {

constexpr double g = records::standard_gravity;
constexpr double pi = std::numbers::pi;

std::vector<double> el_centro() {
  return read_motion_record(EQLIN_FIXTURES "/reference/IELC180.AT2").acceleration_g;
}

// A sine of whole cycles from 0 to `duration`: I_a = pi / (2 g) (g A)^2 duration / 2, and
// the trapezoidal rule is exact on it (the sum of sin^2 over whole cycles is half the count).
TEST(AriasIntensity, OfASineOfWholeCyclesIsTheClosedForm) {
  struct Case {
    double amplitude_g, frequency_hz, dt, duration_s;
  };
  for (const Case& c :
       {Case{0.2, 2, 0.01, 10}, Case{0.5, 7, 0.005, 4}, Case{0.05, 0.5, 0.02, 20}}) {
    const auto intervals = static_cast<std::size_t>(std::lround(c.duration_s / c.dt));
    std::vector<double> record(intervals + 1);
    for (std::size_t n = 0; n <= intervals; ++n)
      record[n] = c.amplitude_g * std::sin(2 * pi * c.frequency_hz * c.dt * static_cast<double>(n));
    const double expected = pi / (2 * g) * std::pow(g * c.amplitude_g, 2) * c.duration_s / 2;
    const std::vector<double> history = arias_history_m_s(record, c.dt);
    ASSERT_EQ(history.size(), record.size());
    EXPECT_EQ(history.front(), 0);
    EXPECT_NEAR(history.back() / expected, 1, 1e-12) << c.frequency_hz << " Hz";
    EXPECT_NEAR(intensity_measures(record, c.dt).arias_m_s / expected, 1, 1e-12);
    // Half the cycles, half the intensity.
    EXPECT_NEAR(history[intervals / 2] / expected, 0.5, 1e-12);
  }
}

// Samples of constant |a| (alternating sign) between runs of zeros: each step inside the
// burst adds the same intensity and its two edge steps half of it each, so the Husid curve is
// a straight line through the whole burst, M steps long for M samples, and the 5 %, 75 % and
// 95 % instants fall where the line says: D5-75 = 0.7 M dt, D5-95 = 0.9 M dt.
TEST(SignificantDurations, OfAConstantAmplitudeBurstAreItsFractions) {
  struct Case {
    double dt;
    std::size_t leading_zeros, burst_samples, trailing_zeros;
  };
  for (const Case& c :
       {Case{0.01, 250, 1001, 40}, Case{0.005, 1, 2000, 1}, Case{0.02, 17, 333, 500}}) {
    std::vector<double> record(c.leading_zeros, 0.0);
    for (std::size_t k = 0; k < c.burst_samples; ++k) record.push_back(k % 2 ? 0.25 : -0.25);
    record.resize(record.size() + c.trailing_zeros, 0.0);
    const double burst = static_cast<double>(c.burst_samples) * c.dt;
    const IntensityMeasures m = intensity_measures(record, c.dt);
    EXPECT_NEAR(m.arias_m_s, pi / (2 * g) * std::pow(0.25 * g, 2) * burst, 1e-12 * m.arias_m_s);
    EXPECT_NEAR(m.d5_75_s, 0.7 * burst, 1e-9 * burst) << c.burst_samples << " samples";
    EXPECT_NEAR(m.d5_95_s, 0.9 * burst, 1e-9 * burst) << c.burst_samples << " samples";
    // The 5 % instant itself, inside a step: (0.05 M - 1/2) steps after the burst's first sample.
    const double first = static_cast<double>(c.leading_zeros) * c.dt;
    EXPECT_NEAR(time_to_fraction(husid_curve(record, c.dt), c.dt, 0.05),
                first + (0.05 * static_cast<double>(c.burst_samples) - 0.5) * c.dt, 1e-9);
  }
}

TEST(HusidCurve, RisesFromZeroToOneAndGivesTheDurations) {
  const std::vector<double> record = el_centro();
  const std::vector<double> curve = husid_curve(record, 0.01);
  ASSERT_EQ(curve.size(), record.size());
  EXPECT_EQ(curve.front(), 0);
  EXPECT_EQ(curve.back(), 1);
  EXPECT_TRUE(std::is_sorted(curve.begin(), curve.end()));
  const IntensityMeasures m = intensity_measures(record, 0.01);
  const double t5 = time_to_fraction(curve, 0.01, 0.05);
  EXPECT_NEAR(time_to_fraction(curve, 0.01, 0.75) - t5, m.d5_75_s, 1e-12);
  EXPECT_NEAR(time_to_fraction(curve, 0.01, 0.95) - t5, m.d5_95_s, 1e-12);
  EXPECT_GT(m.d5_75_s, 0);
  EXPECT_GT(m.d5_95_s, m.d5_75_s);
}

TEST(IntensityMeasures, OfRecordsWithoutMotionOrNotFinite) {
  for (const std::vector<double>& still :
       {std::vector<double>{}, std::vector<double>{0.0}, std::vector<double>(100, 0.0)}) {
    const IntensityMeasures m = intensity_measures(still, 0.01);
    EXPECT_EQ(m.arias_m_s, 0);
    EXPECT_EQ(m.d5_75_s, 0);
    EXPECT_EQ(m.d5_95_s, 0);
    EXPECT_THAT(husid_curve(still, 0.01), testing::Each(0.0));
  }
  // A value that is not finite must reach the results' check, never pass as a duration.
  const std::vector<double> broken = {0.1, std::nan(""), 0.2, 0.0};
  const IntensityMeasures m = intensity_measures(broken, 0.01);
  EXPECT_TRUE(std::isnan(m.arias_m_s));
  EXPECT_TRUE(std::isnan(m.d5_75_s));
  EXPECT_TRUE(std::isnan(m.d5_95_s));
  struct Refused {
    double dt;
    const char* shown;
  };
  for (const Refused& r : {Refused{0, "0"}, Refused{-0.01, "-0.01"},
                           Refused{std::numeric_limits<double>::infinity(), "inf"}})
    EXPECT_THAT([&] { intensity_measures(broken, r.dt); },
                testing::ThrowsMessage<std::invalid_argument>(testing::StrEq(
                    std::string("intensity_measures: an interval that is not a positive number: ") +
                    r.shown)));
}

TEST(FourierLength, EvenWithFactorsTwoThreeAndFiveOnly) {
  struct Case {
    std::size_t samples, length;
  };
  for (const Case& c : {Case{4000, 4000}, Case{4001, 4050}, Case{4501, 4608}, Case{9, 10},
                        Case{7, 8}, Case{3, 4}, Case{1, 2}, Case{0, 2}})
    EXPECT_EQ(fourier_length(c.samples), c.length) << c.samples;
}

// Parseval: with X_k = dt sum a_n e^{-2 pi i k n / N}, df sum over all N bins of |X_k|^2 is
// dt sum a_n^2, and the one-sided bins count twice but for 0 Hz (and the Nyquist bin of an
// even length). The Arias intensity is pi g / 2 times that, less the trapezoid's half end
// samples.
TEST(FourierAmplitudes, KeepTheRecordsEnergyAndItsArias) {
  const std::vector<double> record = el_centro();
  const double dt = 0.01;
  double sum_of_squares = 0;
  for (double a : record) sum_of_squares += a * a;
  for (std::size_t length : {std::size_t{4000}, std::size_t{8192}, std::size_t{4005}}) {
    const FourierAmplitudes fas = fourier_amplitudes(record, dt, length);
    ASSERT_EQ(fas.amplitude_g_s.size(), length / 2 + 1);
    EXPECT_DOUBLE_EQ(fas.frequency_step_hz, 1 / (static_cast<double>(length) * dt));
    double energy = 0;
    for (std::size_t k = 0; k < fas.amplitude_g_s.size(); ++k) {
      const bool once = k == 0 || (length % 2 == 0 && k == length / 2);
      energy += (once ? 1 : 2) * std::pow(fas.amplitude_g_s[k], 2);
    }
    energy *= fas.frequency_step_hz;
    EXPECT_NEAR(energy / (dt * sum_of_squares), 1, 1e-12) << length;
    const double ends = (std::pow(record.front(), 2) + std::pow(record.back(), 2)) * dt / 2;
    EXPECT_NEAR(intensity_measures(record, dt).arias_m_s / (pi * g / 2 * (energy - ends)), 1,
                1e-12);
  }
}

// A sine of a bin's frequency over the whole transform: all of it in that bin,
// |X| = A N dt / 2, and the last bin at the Nyquist frequency.
TEST(FourierAmplitudes, OfASineStandAtItsFrequency) {
  const double dt = 0.01, amplitude = 0.3;
  const std::size_t length = 4000, bin = 200;  // 5 Hz
  std::vector<double> record(length);
  for (std::size_t n = 0; n < length; ++n)
    record[n] = amplitude *
                std::sin(2 * pi * static_cast<double>(bin * n) / static_cast<double>(length) + 0.7);
  const FourierAmplitudes fas = fourier_amplitudes(record, dt, fourier_length(record.size()));
  ASSERT_EQ(fas.amplitude_g_s.size(), 2001u);
  EXPECT_DOUBLE_EQ(fas.frequency_step_hz * static_cast<double>(bin), 5.0);
  EXPECT_DOUBLE_EQ(fas.frequency_step_hz * 2000, 0.5 / dt);
  const double peak = amplitude * static_cast<double>(length) * dt / 2;
  for (std::size_t k = 0; k < fas.amplitude_g_s.size(); ++k)
    EXPECT_NEAR(fas.amplitude_g_s[k], k == bin ? peak : 0.0, 1e-12 * peak) << "bin " << k;
}

TEST(FourierAmplitudes, RefuseALengthShorterThanTheRecord) {
  const std::vector<double> record(100, 0.1);
  EXPECT_THAT([&] { fourier_amplitudes(record, 0.01, 99); },
              testing::ThrowsMessage<std::invalid_argument>(testing::StrEq(
                  "fourier_amplitudes: a length of 99 for a record of 100 samples")));
  EXPECT_THROW(fourier_amplitudes(record, 0, 128), std::invalid_argument);
}

// The window's weights are normalised, so a constant comes back unchanged at every bin, the
// ends where the window is cut off included.
TEST(SmoothedKonnoOhmachi, OfAConstantIsTheConstant) {
  for (std::size_t bins : {std::size_t{2}, std::size_t{3}, std::size_t{2001}}) {
    const FourierAmplitudes flat{0.025, std::vector<double>(bins, 0.7)};
    const std::vector<double> smoothed = smoothed_konno_ohmachi(flat);
    ASSERT_EQ(smoothed.size(), bins);
    for (std::size_t k = 0; k < bins; ++k) EXPECT_NEAR(smoothed[k], 0.7, 1e-14) << "bin " << k;
  }
}

// The window's sine by the difference formula, the sums in eight parts: the smoothing the
// transfer function uses (a sine per weight, one running sum), to rounding.
TEST(SmoothedKonnoOhmachi, IsTheTransferFunctionsSmoothingAtEveryBin) {
  const std::vector<double> record = el_centro();
  for (double b : {20.0, 40.0, 5.0}) {
    const FourierAmplitudes fas = fourier_amplitudes(record, 0.01, 4000);
    std::vector<double> centres;
    for (std::size_t k = 1; k < fas.amplitude_g_s.size(); ++k)
      centres.push_back(static_cast<double>(k) * fas.frequency_step_hz);
    const std::vector<double> expected =
        konno_ohmachi(fas.amplitude_g_s, fas.frequency_step_hz, centres, b);
    const std::vector<double> smoothed = smoothed_konno_ohmachi(fas, b);
    ASSERT_EQ(smoothed.size(), expected.size() + 1);
    for (std::size_t k = 1; k < smoothed.size(); ++k)
      EXPECT_NEAR(smoothed[k] / expected[k - 1], 1, 1e-9) << "b " << b << ", bin " << k;
  }
}

// Spectra past the length smoothed at every bin (El Centro repeated to 10,000 and 100,000
// samples): the bins above the anchors' spacing are interpolated, within 1e-7 of the window's
// own sum at bins spread over the whole band, the low bins exact as before.
TEST(SmoothedKonnoOhmachi, OfALongSpectrumInterpolatesTheWindowsSumBetweenAnchors) {
  const std::vector<double> once = el_centro();
  for (const std::size_t samples : {10'000, 100'000}) {
    std::vector<double> record;
    while (record.size() < samples) record.insert(record.end(), once.begin(), once.end());
    const FourierAmplitudes fas = fourier_amplitudes(record, 0.01, fourier_length(record.size()));
    ASSERT_GT(fas.amplitude_g_s.size(), 4097u);
    const std::vector<double> smoothed = smoothed_konno_ohmachi(fas);
    std::vector<std::size_t> bins;
    for (std::size_t k = 1; k < fas.amplitude_g_s.size(); k = k * 5 / 4 + 1) bins.push_back(k);
    bins.push_back(fas.amplitude_g_s.size() - 1);
    std::vector<double> centres;
    for (std::size_t k : bins) centres.push_back(static_cast<double>(k) * fas.frequency_step_hz);
    const std::vector<double> expected =
        konno_ohmachi(fas.amplitude_g_s, fas.frequency_step_hz, centres);
    for (std::size_t i = 0; i < bins.size(); ++i)
      EXPECT_NEAR(smoothed[bins[i]] / expected[i], 1, 1e-7)
          << record.size() << " samples, bin " << bins[i];
  }
}

TEST(SmoothedKonnoOhmachi, OfSpectraTogetherAsEachAlone) {
  const std::vector<double> record = el_centro();
  std::vector<double> doubled = record;
  for (double& a : doubled) a = 2 * a * a;
  const std::size_t length = fourier_length(record.size());
  const FourierAmplitudes spectra[] = {fourier_amplitudes(record, 0.01, length),
                                       fourier_amplitudes(doubled, 0.01, length)};
  const auto together = smoothed_konno_ohmachi(spectra, 20);
  ASSERT_EQ(together.size(), 2u);
  for (std::size_t s = 0; s < 2; ++s) {
    EXPECT_EQ(together[s], smoothed_konno_ohmachi(spectra[s], 20));
    EXPECT_EQ(together[s].size(), spectra[s].amplitude_g_s.size());
    EXPECT_EQ(together[s].front(), spectra[s].amplitude_g_s.front());
  }
  // Smoothing lowers the raw spectrum's highest peak.
  const auto& raw = spectra[0].amplitude_g_s;
  EXPECT_LT(*std::max_element(together[0].begin(), together[0].end()),
            *std::max_element(raw.begin(), raw.end()));
  const FourierAmplitudes other_step[] = {spectra[0], fourier_amplitudes(record, 0.02, length)};
  EXPECT_THROW(smoothed_konno_ohmachi(other_step), std::invalid_argument);
  EXPECT_THROW(smoothed_konno_ohmachi(spectra[0], 0), std::invalid_argument);
}

}  // namespace
}  // namespace eqlin
