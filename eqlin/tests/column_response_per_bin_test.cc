// Properties that vary with frequency (propagate_per_bin) and motions given as Fourier
// amplitude spectra (spectrum mode): against the ordinary propagation, against a direct
// per-frequency evaluation of the layer matrices (Kramer 1996, section 7.2; Schnabel et al.
// 1972), and against the record mode's own series and their transforms.
#include <algorithm>
#include <cmath>
#include <complex>
#include <initializer_list>
#include <numbers>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "eqlin/column_response.h"
#include "eqlin/real_transform.h"
#include "eqlin/site_analysis.h"
#include "eqlin/tests/strata_column.h"
#include "eqlin/units.h"

namespace eqlin {
namespace {

using complex = std::complex<double>;
constexpr double pi = std::numbers::pi;

using testing_column::column_of;
using testing_column::Stratum;

std::vector<double> test_record(std::size_t samples) {
  std::vector<double> record(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    const auto t = static_cast<double>(i);
    record[i] = 0.2 * std::sin(0.05 * t + 0.001 * t * t / 30) * std::exp(-0.0015 * t) +
                0.05 * std::sin(0.9 * t) * std::exp(-0.004 * t);
  }
  return record;
}

// The largest |a - b| over the largest |b|: a relative error that nodes of the column, where a
// quantity passes through 0, do not inflate.
template <class A, class B>
double scaled_difference(const A& a, const B& b) {
  double difference = 0, size = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    difference = std::max(difference, std::abs(a[i] - b[i]));
    size = std::max(size, std::abs(b[i]));
  }
  return size > 0 ? difference / size : difference;
}

const Column three_layers =
    column_of({{6, 150, 1.8, 0.04}, {9, 250, 1.9, 0.03}, {12, 420, 2.0, 0.02}}, {0, 900, 2.3, 0.01},
              BaseKind::elastic);
const Column three_layers_rigid =
    column_of({{6, 150, 1.8, 0.04}, {9, 250, 1.9, 0.03}, {12, 420, 2.0, 0.02}}, {0, 900, 2.3, 0.01},
              BaseKind::rigid);

// Every bin given its layer's own properties: the same numbers as the ordinary propagation, in
// the chain, the depth profile and the histories, also for a motion given within a layer and
// in the half-space (whose phases are taken per bin too) and on a rigid base.
TEST(PerBinPropagation, TheSamePropertiesAtEveryBinArePropagate) {
  struct Case {
    const Column* column;
    MotionLocation location;
    double depth;
  };
  const Case cases[] = {
      {&three_layers, MotionLocation::outcrop, 27},
      {&three_layers, MotionLocation::within, 10.5},
      {&three_layers, MotionLocation::outcrop, 33},
      {&three_layers_rigid, MotionLocation::within, 27},
  };
  const std::vector<double> record = test_record(3000);
  const std::vector<double> depths = {0, 3, 6, 10.5, 27};
  for (const Case& c : cases) {
    const Column& column = *c.column;
    const std::vector<LayerProperties> layer_properties = {
        {0.7, 0.06}, {0.85, 0.04}, {0.95, 0.025}};
    ColumnResponse ordinary(column, record, 0.01, c.location, c.depth, ComplexModulus::dormieux,
                            4096);
    ColumnResponse per_bin(column, record, 0.01, c.location, c.depth, ComplexModulus::dormieux,
                           4096);
    ordinary.propagate(layer_properties);
    std::vector<LayerProperties> every_bin;
    for (const LayerProperties& p : layer_properties)
      every_bin.insert(every_bin.end(), per_bin.bins(), p);
    per_bin.propagate_per_bin(every_bin);
    ASSERT_EQ(per_bin.per_bin_properties().size(), 3 * per_bin.bins());
    EXPECT_TRUE(ordinary.per_bin_properties().empty());

    const std::string name = "depth " + std::to_string(c.depth);
    EXPECT_LT(scaled_difference(per_bin.transfer_function(), ordinary.transfer_function()), 1e-12)
        << name;
    for (std::size_t m = 0; m < 3; ++m) {
      EXPECT_NEAR(per_bin.peak_mid_strains()[m] / ordinary.peak_mid_strains()[m], 1, 1e-12) << name;
      EXPECT_LT(scaled_difference(per_bin.strain_amplitudes(m), ordinary.strain_amplitudes(m)),
                1e-12)
          << name;
    }
    const auto profile = per_bin.depth_profile(), expected_profile = ordinary.depth_profile();
    ASSERT_EQ(profile.size(), expected_profile.size());
    for (std::size_t i = 0; i < profile.size(); ++i) {
      EXPECT_NEAR(profile[i].acceleration_g, expected_profile[i].acceleration_g,
                  1e-12 * expected_profile[i].acceleration_g)
          << name;
      EXPECT_NEAR(profile[i].strain, expected_profile[i].strain, 1e-12 * expected_profile[i].strain)
          << name;
      EXPECT_NEAR(profile[i].displacement, expected_profile[i].displacement,
                  1e-12 * expected_profile[i].displacement)
          << name;
    }
    const auto histories = per_bin.histories(depths, 3000);
    const auto expected = ordinary.histories(depths, 3000);
    for (std::size_t d = 0; d < depths.size(); ++d) {
      EXPECT_LT(scaled_difference(histories[d].acceleration_g, expected[d].acceleration_g), 1e-12);
      EXPECT_LT(scaled_difference(histories[d].displacement_m, expected[d].displacement_m), 1e-12);
      if (d == 0) continue;  // no strain at the free surface
      EXPECT_LT(scaled_difference(histories[d].strain, expected[d].strain), 1e-12);
      EXPECT_LT(scaled_difference(histories[d].stress_kpa, expected[d].stress_kpa), 1e-12);
    }
    // The next ordinary propagation no longer uses the per-bin properties.
    per_bin.propagate(layer_properties);
    EXPECT_TRUE(per_bin.per_bin_properties().empty());
    EXPECT_EQ(per_bin.transfer_function(), ordinary.transfer_function());
  }
}

// G and D that vary with frequency, against the layer matrices evaluated bin by bin with the
// seed form G* = G (1 + 2iD): per unit surface motion A = B = 1 at the free surface, at each
// boundary A' = (1 + a)/2 A e^{ikh} + (1 - a)/2 B e^{-ikh} and B' the other way round, a the
// impedance ratio of the layer to the next; the outcrop records 2A at the bedrock's top. For
// one layer this is 1 / (cos kh + i a sin kh).
complex slowness_of(double g, double damping, double density) {
  return std::sqrt(density / (g * complex(1, 2 * damping)));
}

LayerProperties varying(std::size_t layer, double hz) {
  return {1 / (1 + hz / (4.0 + 3.0 * static_cast<double>(layer))),
          0.015 + 0.002 * hz / (1 + 0.05 * hz) + 0.01 * static_cast<double>(layer)};
}

// The surface motion over the motion at `depth` at bin j, from the waves walked down bin by
// bin: within a layer A e^{iks d} + B e^{-iks d} (the total motion) or 2 A e^{iks d} (an
// outcrop), in the half-space the same with the rock's slowness.
complex direct_transfer(const Column& column, std::span<const LayerProperties> properties,
                        std::size_t bins, std::size_t j, double omega, MotionLocation location,
                        double depth) {
  const std::size_t n = column.layers.size();
  const Bedrock& rock = column.bedrock;
  const complex rock_slowness = slowness_of(rock.gmax, rock.damping, rock.density);
  const auto slowness_at = [&](std::size_t m) {
    const LayerProperties& p = properties[m * bins + j];
    return slowness_of(p.modulus_ratio * column.layers[m].gmax, p.damping,
                       column.layers[m].density);
  };
  const auto motion = [&](complex a, complex b, complex s, double d) {
    const complex up = a * std::exp(complex(0, 1) * omega * s * d);
    const complex down = b * std::exp(-complex(0, 1) * omega * s * d);
    return location == MotionLocation::outcrop ? 2.0 * up : up + down;
  };
  complex a = 1, b = 1;
  for (std::size_t m = 0; m < n; ++m) {
    const ComputedLayer& layer = column.layers[m];
    const complex s = slowness_at(m);
    if (depth < layer.top + layer.thickness) return 2.0 / motion(a, b, s, depth - layer.top);
    const complex below_impedance = m + 1 < n ? column.layers[m + 1].density / slowness_at(m + 1)
                                              : rock.density / rock_slowness;
    const complex alpha = layer.density / s / below_impedance;
    const complex kh = omega * s * layer.thickness;
    const complex up = std::exp(complex(0, 1) * kh), down = std::exp(-complex(0, 1) * kh);
    const complex next_a = 0.5 * a * (1.0 + alpha) * up + 0.5 * b * (1.0 - alpha) * down;
    const complex next_b = 0.5 * a * (1.0 - alpha) * up + 0.5 * b * (1.0 + alpha) * down;
    a = next_a, b = next_b;
  }
  return 2.0 / motion(a, b, rock_slowness, depth - column.depth());
}

TEST(PerBinPropagation, VaryingPropertiesGiveTheLayerMatricesAtEachFrequency) {
  std::vector<Column> columns;
  columns.push_back(column_of({{25, 180, 1.9, 0}}, {0, 1000, 2.4, 0.01}, BaseKind::elastic));
  columns.push_back(
      column_of({{8, 140, 1.8, 0}, {14, 300, 2.0, 0}}, {0, 1100, 2.4, 0.02}, BaseKind::elastic));
  struct Case {
    std::size_t column;
    MotionLocation location;
    double depth;
  };
  const Case cases[] = {
      {0, MotionLocation::outcrop, 25}, {1, MotionLocation::outcrop, 22},
      {1, MotionLocation::within, 3.5},                                    // within the first layer
      {1, MotionLocation::within, 22},  {1, MotionLocation::outcrop, 30},  // in the rock
  };
  for (const Case& c : cases) {
    const Column& column = columns[c.column];
    const std::size_t n = column.layers.size();
    ColumnResponse response(column, test_record(3000), 0.005, c.location, c.depth,
                            ComplexModulus::seed, 4096);
    const std::size_t bins = response.bins();
    std::vector<LayerProperties> properties(n * bins);
    for (std::size_t m = 0; m < n; ++m)
      for (std::size_t j = 0; j < bins; ++j)
        properties[m * bins + j] = varying(m, static_cast<double>(j) * response.frequency_step());
    response.propagate_per_bin(properties);
    const auto transfer = response.transfer_function();

    const Bedrock& rock = column.bedrock;
    const complex rock_slowness = slowness_of(rock.gmax, rock.damping, rock.density);
    double worst = 0;
    for (std::size_t j = 0; j < bins; ++j) {
      const double omega = 2 * pi * static_cast<double>(j) * response.frequency_step();
      const complex expected =
          direct_transfer(column, properties, bins, j, omega, c.location, c.depth);
      if (n == 1) {
        // One layer on elastic rock: 1 / (cos k*h + i a* sin k*h), k* and a* of the bin.
        const LayerProperties& p = properties[j];
        const ComputedLayer& layer = column.layers[0];
        const complex s = slowness_of(p.modulus_ratio * layer.gmax, p.damping, layer.density);
        const complex alpha = layer.density / s / (rock.density / rock_slowness);
        const complex kh = omega * s * layer.thickness;
        const complex closed = 1.0 / (std::cos(kh) + complex(0, 1) * alpha * std::sin(kh));
        EXPECT_LT(std::abs(expected - closed), 1e-12 * std::abs(closed)) << "bin " << j;
      }
      worst = std::max(worst, std::abs(transfer[j] - expected) / std::abs(expected));
    }
    EXPECT_LT(worst, 1e-11) << n << " layers, depth " << c.depth;
  }
}

// After a per-bin propagation the depth profile and the histories take the per-bin wave
// numbers and moduli: their series agree with the chain's own results (mid-depth strains,
// surface motion), and the stress over the strain at every bin is that bin's G (1 + 2iD).
TEST(PerBinPropagation, TheProfileAndHistoriesUseThePerBinProperties) {
  const Column column =
      column_of({{8, 140, 1.8, 0}, {14, 300, 2.0, 0}}, {0, 1100, 2.4, 0.02}, BaseKind::elastic);
  const std::size_t length = 4096;
  ColumnResponse response(column, test_record(3000), 0.005, MotionLocation::outcrop, column.depth(),
                          ComplexModulus::seed, length);
  const std::size_t bins = response.bins();
  std::vector<LayerProperties> properties(2 * bins);
  for (std::size_t m = 0; m < 2; ++m)
    for (std::size_t j = 0; j < bins; ++j)
      properties[m * bins + j] = varying(m, static_cast<double>(j) * response.frequency_step());
  response.propagate_per_bin(properties);
  const std::vector<double> depths = {0, 4, 8, 15};
  const auto histories = response.histories(depths, length);
  const std::vector<double> surface = response.surface_acceleration();
  EXPECT_LT(scaled_difference(histories[0].acceleration_g, surface), 1e-12);
  const auto peak = [](const std::vector<double>& x) {
    double largest = 0;
    for (const double v : x) largest = std::max(largest, std::abs(v));
    return largest;
  };
  EXPECT_NEAR(peak(histories[1].strain), response.peak_mid_strains()[0],
              1e-12 * response.peak_mid_strains()[0]);
  EXPECT_NEAR(peak(histories[3].strain), response.peak_mid_strains()[1],
              1e-12 * response.peak_mid_strains()[1]);

  const auto profile = response.depth_profile();
  // The surface, the first layer's mid-depth, the second's top and mid-depth, the bedrock.
  ASSERT_EQ(profile.size(), 5u);
  EXPECT_NEAR(profile[0].acceleration_g, peak(surface), 1e-12 * peak(surface));
  EXPECT_NEAR(profile[2].strain, peak(histories[2].strain), 1e-12 * profile[2].strain);
  EXPECT_NEAR(profile[1].acceleration_g, peak(histories[1].acceleration_g),
              1e-12 * profile[1].acceleration_g);

  // Stress over strain, bin by bin, in the layer each depth is taken in.
  RealTransform transform(length);
  const auto spectrum_of = [&](const std::vector<double>& series) {
    std::copy(series.begin(), series.end(), transform.samples().begin());
    transform.forward();
    return std::vector<complex>(transform.spectrum().begin(), transform.spectrum().end());
  };
  for (const std::size_t d : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    const std::size_t m = d == 1 ? 0 : 1;
    const std::vector<complex> strain = spectrum_of(histories[d].strain);
    const std::vector<complex> stress = spectrum_of(histories[d].stress_kpa);
    double worst = 0;
    double largest = 0;
    for (const complex x : strain) largest = std::max(largest, std::abs(x));
    for (std::size_t j = 1; j < bins - 1; ++j) {
      if (std::abs(strain[j]) < 1e-4 * largest) continue;  // rounding only
      const LayerProperties& p = properties[m * bins + j];
      const complex modulus = p.modulus_ratio * column.layers[m].gmax * complex(1, 2 * p.damping);
      worst = std::max(worst, std::abs(stress[j] / strain[j] / modulus - 1.0));
    }
    EXPECT_LT(worst, 1e-6) << "depth " << depths[d];
  }
}

TEST(PerBinPropagation, RefusesPropertiesOfAnotherSize) {
  ColumnResponse response(three_layers, test_record(100), 0.01, MotionLocation::outcrop, 27,
                          ComplexModulus::dormieux, 256);
  EXPECT_THROW(response.propagate_per_bin(std::vector<LayerProperties>(std::size_t{3} * 128)),
               std::invalid_argument);
}

// The peak a test gives a spectrum: the rms, sqrt(2 sum |X|^2 df / D) over a duration of 10 s
// (Parseval's theorem; Boore 2003 for the one-sided spectrum), below the last bin: a real
// series keeps only the real part of the Nyquist bin, which the spectrum's own does not.
double rms_of(std::span<const double> frequency_hz, std::span<const double> power) {
  const double step = frequency_hz[1] - frequency_hz[0];
  double sum = 0;
  for (const double p : power.first(power.size() - 1)) sum += p;
  return std::sqrt(2 * sum * step / 10);
}

// The bins below the Nyquist bin.
std::vector<double> below_nyquist(std::vector<double> amplitude) {
  amplitude.pop_back();
  return amplitude;
}

// A spectrum-mode response takes each quantity's spectrum from the transfer functions of the
// record mode on the same bins, only its peak differs: the rms of the spectrum-mode quantities
// is the rms of the record mode's series' own transforms (the mid-depth strains, and every
// depth of the profile: acceleration, strain, displacement relative to the bedrock's top).
TEST(SpectrumMode, PeaksComeFromTheRecordModesSpectraOnTheSameBins) {
  for (const Column* column : {&three_layers, &three_layers_rigid}) {
    const std::size_t length = 4096;
    const double dt = 0.01;
    const std::vector<double> record = test_record(3000);
    ColumnResponse by_record(*column, record, dt, MotionLocation::outcrop, column->depth(),
                             ComplexModulus::dormieux, length);
    const std::vector<LayerProperties> properties = {{0.7, 0.06}, {0.85, 0.04}, {0.95, 0.025}};
    by_record.propagate(properties);

    RealTransform transform(length);
    const auto fas_of = [&](const std::vector<double>& series) {
      std::fill(transform.samples().begin(), transform.samples().end(), 0.0);
      std::copy(series.begin(), series.end(), transform.samples().begin());
      transform.forward();
      std::vector<double> amplitude;
      for (const complex x : transform.spectrum()) amplitude.push_back(std::abs(x) * dt);
      return amplitude;
    };
    const std::vector<double> fas = fas_of(record);

    ColumnResponse by_spectrum(*column, SpectrumMotion{by_record.frequency_step(), fas, rms_of},
                               MotionLocation::outcrop, column->depth(), ComplexModulus::dormieux);
    by_spectrum.propagate(properties);
    ASSERT_EQ(by_spectrum.bins(), by_record.bins());
    EXPECT_TRUE(by_spectrum.spectrum_mode());
    EXPECT_EQ(by_spectrum.length(), length);

    std::vector<double> frequency(by_record.bins());
    for (std::size_t j = 0; j < frequency.size(); ++j)
      frequency[j] = static_cast<double>(j) * by_record.frequency_step();
    const auto rms = [&](const std::vector<double>& series) {
      std::vector<double> power = fas_of(series);
      for (double& p : power) p *= p;
      return rms_of(frequency, power);
    };

    EXPECT_LT(scaled_difference(by_spectrum.transfer_function(), by_record.transfer_function()),
              1e-12);
    EXPECT_LT(scaled_difference(below_nyquist(by_spectrum.surface_amplitudes()),
                                below_nyquist(fas_of(by_record.surface_acceleration()))),
              1e-9);
    const std::vector<double> mid_depths = {3, 10.5, 21};
    const auto mid = by_record.histories(mid_depths, length);
    for (std::size_t m = 0; m < 3; ++m) {
      EXPECT_LT(scaled_difference(by_spectrum.strain_amplitudes(m), by_record.strain_amplitudes(m)),
                1e-12);
      EXPECT_LT(scaled_difference(below_nyquist(by_record.strain_amplitudes(m)),
                                  below_nyquist(fas_of(mid[m].strain))),
                1e-9);
      EXPECT_NEAR(by_spectrum.peak_mid_strains()[m], rms(mid[m].strain), 1e-9 * rms(mid[m].strain));
    }

    const auto profile = by_spectrum.depth_profile();
    std::vector<double> depths;
    for (const DepthPeaks& peaks : profile) depths.push_back(peaks.depth);
    depths.push_back(column->depth());
    const auto series = by_record.histories(depths, length);
    const std::vector<double>& base = series.back().displacement_m;
    for (std::size_t i = 0; i < profile.size(); ++i) {
      std::vector<double> relative(length);
      for (std::size_t k = 0; k < length; ++k) relative[k] = series[i].displacement_m[k] - base[k];
      const double acceleration = rms(series[i].acceleration_g);
      EXPECT_NEAR(profile[i].acceleration_g, acceleration, 1e-9 * acceleration) << i;
      const double strain = rms(series[i].strain);
      EXPECT_NEAR(profile[i].strain, strain, 1e-9 * strain + 1e-18) << i;
      const double displacement = rms(relative);
      EXPECT_NEAR(profile[i].displacement, displacement, 1e-9 * displacement + 1e-15) << i;
    }

    EXPECT_THROW(by_spectrum.histories(mid_depths, 10), std::logic_error);
    EXPECT_THROW(by_spectrum.surface_acceleration(), std::logic_error);
  }
}

TEST(SpectrumMode, RefusesASpectrumItCannotUse) {
  const std::vector<double> fas = {0, 1, 2}, one = {1};
  struct Case {
    SpectrumMotion motion;
    double depth;
  } cases[] = {
      {{0.1, one, rms_of}, 27},           // a single bin
      {{0, fas, rms_of}, 27},             // no step
      {{std::nan(""), fas, rms_of}, 27},  // a step that is not a number
      {{0.1, fas, nullptr}, 27},          // no peak
      {{0.1, fas, rms_of}, -1},           // a depth above the surface
  };
  for (const Case& c : cases)
    EXPECT_THROW(ColumnResponse(three_layers, c.motion, MotionLocation::outcrop, c.depth,
                                ComplexModulus::dormieux),
                 std::invalid_argument);
}

}  // namespace
}  // namespace eqlin
