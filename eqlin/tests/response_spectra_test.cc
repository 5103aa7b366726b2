#include "eqlin/response_spectra.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "eqlin/motion_record.h"
#include "eqlin/tests/csv_table.h"
#include "records/oscillator.h"

namespace eqlin {
namespace {

using testing_csv::number;
using testing_csv::read_csv;

const std::string reference = EQLIN_FIXTURES "/reference";
constexpr double reference_scale = 0.958832;  // the reference case's, to 0.3 g

std::vector<double> record_of(const std::string& path, double scale = 1) {
  std::vector<double> samples = read_motion_record(path).acceleration_g;
  for (double& a : samples) a *= scale;
  return samples;
}

std::vector<double> column_of(const std::vector<std::map<std::string, std::string>>& rows,
                              const std::string& name) {
  std::vector<double> values;
  for (const auto& row : rows) values.push_back(number(row, name));
  return values;
}

TEST(DefaultSpectrumPeriods, TheLogSpacedPeriodsExactlyWithTheDesignPeriodsOnce) {
  const std::vector<double> periods = default_spectrum_periods();
  // 100 + 21, less 0.01, 0.1, 1 and 10 s, which both sets hold.
  ASSERT_EQ(periods.size(), 117u);
  for (std::size_t p = 1; p < periods.size(); ++p)
    EXPECT_GT(periods[p], periods[p - 1] * (1 + 1e-9)) << "at " << periods[p];
  // The results' periods so far, bit for bit, so their spectra stay where they were.
  for (int k = 0; k < 100; ++k) {
    const double log_spaced = 0.01 * std::pow(10.0, 3.0 * k / 99);
    EXPECT_THAT(periods, testing::Contains(log_spaced)) << "k = " << k;
  }
  // Where the sets meet, 0.01 * 10^(3k/99) rounds to the design period's own double.
  for (double design : design_periods()) EXPECT_THAT(periods, testing::Contains(design));
}

// The reference spectra were computed from linear excitation between the samples, peaks at
// the samples (fixtures/reference/README.md), by another implementation: nine digits agree.
TEST(PiecewiseLinearSpectra, ReproduceTheReferenceSpectraOfInputAndSurface) {
  const auto rows = read_csv(reference + "/soft_clay_0.3g.out/IELC180/spectra.csv");
  const std::vector<double> periods = column_of(rows, "period_s");
  const double damping[] = {0.05};
  struct Case {
    std::string record, column;
    double scale, tolerance;  // the surface's file holds eight digits
  };
  for (const Case& c :
       {Case{reference + "/IELC180.AT2", "input_psa_g", reference_scale, 5e-8},
        Case{reference + "/soft_clay_0.3g.out/IELC180/surface.at2", "surface_psa_g", 1, 1e-7}}) {
    const std::vector<double> expected = column_of(rows, c.column);
    const auto psa =
        pseudo_spectral_accelerations(record_of(c.record, c.scale), 0.01, periods, damping,
                                      SpectrumInterpolation::piecewise_linear);
    ASSERT_EQ(psa.size(), 1u);
    for (std::size_t p = 0; p < periods.size(); ++p)
      EXPECT_NEAR(psa[0][p] / expected[p], 1, c.tolerance) << c.column << " at " << periods[p];
  }
}

// The spectra the results held before the design periods joined them, to the bit: a period's
// value must not depend on the other periods computed with it.
TEST(PiecewiseLinearSpectra, KeepTheBitsOfTheEarlierResults) {
  struct Pin {
    int k;  // the log-spaced period 0.01 * 10^(3k/99)
    double damping, psa_g;
  };
  const Pin pins[] = {
      {0, 0.05, 0x1.330195cac3eabp-2},  {17, 0.05, 0x1.4c4d21fa4b939p-2},
      {33, 0.05, 0x1.5d0a494fd0226p-1}, {50, 0.05, 0x1.3d7017f06b79dp-1},
      {66, 0.05, 0x1.dd6488127c979p-2}, {99, 0.05, 0x1.49a63dbde26fdp-7},
      {0, 0.02, 0x1.331d369930d58p-2},  {17, 0.02, 0x1.4cd257ea5617p-2},
      {33, 0.02, 0x1.feaf42575e196p-1}, {50, 0.02, 0x1.bb2b26e807726p-1},
      {66, 0.02, 0x1.340e23627d39ap-1}, {99, 0.02, 0x1.995cb4012b2c9p-7},
  };
  const std::vector<double> periods = default_spectrum_periods();
  const double dampings[] = {0.05, 0.02};
  const auto psa =
      pseudo_spectral_accelerations(record_of(reference + "/IELC180.AT2", reference_scale), 0.01,
                                    periods, dampings, SpectrumInterpolation::piecewise_linear);
  ASSERT_EQ(psa.size(), 2u);
  for (const Pin& pin : pins) {
    const double period = 0.01 * std::pow(10.0, 3.0 * pin.k / 99);
    const auto p = static_cast<std::size_t>(std::find(periods.begin(), periods.end(), period) -
                                            periods.begin());
    ASSERT_LT(p, periods.size());
    EXPECT_EQ(psa[pin.damping == 0.05 ? 0 : 1][p], pin.psa_g)
        << "T " << period << ", damping " << pin.damping;
  }
}

// A sine of frequency f below the Nyquist frequency, raised and lowered slowly (sin^2 over
// `ramp_s`) around a plateau of `plateau_s` at amplitude 1: the band-limited function its
// samples stand for is the sine itself, and on the plateau the oscillator's response is the
// steady state, so the spectrum is the closed form (Chopra 2012, section 3.2)
//   PSA = omega^2 / sqrt((omega^2 - Omega^2)^2 + (2 zeta omega Omega)^2).
// Computed with the default set's shortest period beside it, as the results are (10 fine
// samples an interval); the straight lines lose the sine's amplitude as it nears the Nyquist
// frequency.
TEST(BandLimitedSpectra, GiveTheSteadyStateOfASineBetweenTheSamples) {
  struct Case {
    double dt, frequency_hz, period;
    double piecewise_at_most;  // the straight lines' PSA over the closed form
  };
  const Case cases[] = {
      {0.02, 17, 0.05, 0.66},     // 0.68 f_N, near the oscillator's resonance
      {0.01, 30, 0.04, 0.76},     // 0.6 f_N near resonance
      {0.01, 20, 0.01, 0.92},     // a stiff oscillator follows the ground
      {0.005, 70, 0.0125, 0.64},  // 0.7 f_N near resonance
      {0.01, 8, 0.5, 0.985},      // well sampled: both readings within about 2 %
  };
  const double ramp_s = 3, plateau_s = 4, damping = 0.05;
  for (const Case& c : cases) {
    const double duration = 2 * ramp_s + plateau_s;
    const auto count = static_cast<std::size_t>(std::lround(duration / c.dt)) + 1;
    std::vector<double> record(count);
    for (std::size_t n = 0; n < count; ++n) {
      const double t = c.dt * static_cast<double>(n);
      const double rise = std::min({1.0, t / ramp_s, (duration - t) / ramp_s});
      const double envelope = std::pow(std::sin(std::numbers::pi / 2 * rise), 2);
      record[n] = envelope * std::sin(2 * std::numbers::pi * c.frequency_hz * t);
    }
    const double omega = 2 * std::numbers::pi / c.period;
    const double forcing = 2 * std::numbers::pi * c.frequency_hz;
    const double closed_form =
        omega * omega /
        std::hypot(omega * omega - forcing * forcing, 2 * damping * omega * forcing);
    const double periods[] = {0.01, c.period};
    const double dampings[] = {damping};
    const double band_limited = pseudo_spectral_accelerations(
        record, c.dt, periods, dampings, SpectrumInterpolation::band_limited)[0][1];
    const double piecewise = pseudo_spectral_accelerations(
        record, c.dt, periods, dampings, SpectrumInterpolation::piecewise_linear)[0][1];
    EXPECT_NEAR(band_limited / closed_form, 1, 5e-3) << "dt " << c.dt << ", f " << c.frequency_hz;
    EXPECT_LT(piecewise / closed_form, c.piecewise_at_most)
        << "dt " << c.dt << ", f " << c.frequency_hz;
  }
}

TEST(BandLimitedSpectra, FineStepsFromTheFastestMotionTheOscillatorsFollow) {
  struct Case {
    double dt, shortest_period;
    std::size_t factor;
  };
  for (const Case& c : {
           Case{0.01, 0.01, 10},   // 20 steps over the Nyquist period 0.02 s
           Case{0.02, 0.01, 10},   // the record holds nothing faster than 0.04 s
           Case{0.005, 0.01, 10},  // 20 steps over the shortest period
           Case{0.01, 0.001, 10},
           Case{0.001, 0.01, 2},
           Case{0.01, 0.1, 2},
           Case{0.01, 0.2, 1},  // 20 intervals a period: the samples themselves
           Case{0.01, 10, 1},
       })
    EXPECT_EQ(band_limited_factor(c.dt, c.shortest_period), c.factor)
        << "dt " << c.dt << ", T " << c.shortest_period;
}

// Periods of 20 intervals or more need no fine samples: both readings are one computation.
TEST(BandLimitedSpectra, OfLongPeriodsAreThePiecewiseLinearOnes) {
  const std::vector<double> record = record_of(reference + "/IELC180.AT2");
  const double periods[] = {0.2, 1, 4};
  const double dampings[] = {0.05};
  EXPECT_EQ(pseudo_spectral_accelerations(record, 0.01, periods, dampings,
                                          SpectrumInterpolation::band_limited),
            pseudo_spectral_accelerations(record, 0.01, periods, dampings,
                                          SpectrumInterpolation::piecewise_linear));
}

// The bank of oscillators of mixed dampings, in a count that is no multiple of a vector's
// lanes, gives each oscillator the peak of the one-damping form, to the bit.
TEST(OscillatorBank, PeaksAreThoseOfOneDampingAtATime) {
  const std::vector<double> record = record_of(reference + "/IELC180.AT2");
  const std::vector<double> periods = {0.01, 0.013, 0.05, 0.2, 0.75, 3, 10};
  const double dampings[] = {0.05, 0, 0.3};
  std::vector<double> bank_periods, bank_zetas;
  for (std::size_t k = 0; k < 3 * periods.size(); ++k) {
    bank_periods.push_back(periods[k % periods.size()]);
    bank_zetas.push_back(dampings[k % 3]);
  }
  std::vector<double> bank(bank_periods.size());
  records::peak_displacements_of_oscillators(record, 0.001, bank_periods, bank_zetas, bank);
  for (std::size_t k = 0; k < bank.size(); ++k) {
    double one[1];
    const double period[] = {bank_periods[k]};
    records::peak_displacements_at_samples(record, 0.001, period, bank_zetas[k], one);
    EXPECT_EQ(bank[k], one[0]) << "T " << bank_periods[k] << ", damping " << bank_zetas[k];
  }
}

TEST(PseudoSpectralAccelerations, OneRowPerDampingInTheOrderGiven) {
  const std::vector<double> record = record_of(reference + "/IELC180.AT2");
  const std::vector<double> periods = {0.01, 0.05, 0.3, 2};
  const double dampings[] = {0.02, 0.1, 0.05};
  for (SpectrumInterpolation how :
       {SpectrumInterpolation::piecewise_linear, SpectrumInterpolation::band_limited}) {
    const auto together = pseudo_spectral_accelerations(record, 0.01, periods, dampings, how);
    ASSERT_EQ(together.size(), 3u);
    for (std::size_t d = 0; d < 3; ++d) {
      const double one[] = {dampings[d]};
      EXPECT_EQ(together[d], pseudo_spectral_accelerations(record, 0.01, periods, one, how)[0]);
    }
    // Less damping, a higher peak, wherever the oscillator amplifies.
    EXPECT_GT(together[0][2], together[2][2]);
    EXPECT_GT(together[2][2], together[1][2]);
  }
}

TEST(PseudoSpectralAccelerations, OfTooShortARecordOrNoPeriods) {
  const double periods[] = {0.1, 1};
  const double dampings[] = {0.05, 0.02};
  for (SpectrumInterpolation how :
       {SpectrumInterpolation::piecewise_linear, SpectrumInterpolation::band_limited}) {
    const std::vector<double> one_sample = {0.3};
    EXPECT_EQ(pseudo_spectral_accelerations(one_sample, 0.01, periods, dampings, how),
              (std::vector<std::vector<double>>{{0, 0}, {0, 0}}));
    EXPECT_EQ(pseudo_spectral_accelerations(one_sample, 0.01, {}, dampings, how),
              (std::vector<std::vector<double>>{{}, {}}));
  }
}

TEST(PseudoSpectralAccelerations, RefusesValuesOutsideTheirRanges) {
  const std::vector<double> record = {0, 0.1, -0.2, 0.05, 0};
  struct Case {
    double dt, period, damping;
    const char* message;
  };
  const Case cases[] = {
      {0, 0.1, 0.05, "an interval that is not a positive number: 0"},
      {std::nan(""), 0.1, 0.05, "an interval that is not a positive number: nan"},
      {0.01, 0, 0.05, "a period that is not a positive number: 0"},
      {0.01, -1, 0.05, "a period that is not a positive number: -1"},
      {0.01, std::numeric_limits<double>::infinity(), 0.05,
       "a period that is not a positive number: inf"},
      {0.01, 0.1, 1, "a damping outside [0, 1): 1"},
      {0.01, 0.1, -0.01, "a damping outside [0, 1): -0.01"},
  };
  for (const Case& c : cases) {
    const double periods[] = {c.period};
    const double dampings[] = {c.damping};
    EXPECT_THAT(
        [&] {
          pseudo_spectral_accelerations(record, c.dt, periods, dampings,
                                        SpectrumInterpolation::band_limited);
        },
        testing::ThrowsMessage<std::invalid_argument>(
            testing::StrEq(std::string("pseudo_spectral_accelerations: ") + c.message)));
  }
  const double periods[] = {0.1};
  const double dampings[] = {0.05};
  EXPECT_THROW(band_limited_accelerations(record, 0.01, 0, periods, dampings),
               std::invalid_argument);
}

}  // namespace
}  // namespace eqlin
