// The motion given at any depth, and the histories at depths: against the closed forms of a
// uniform layer on rock (Kramer 1996, section 7.2; Schnabel et al. 1972) and against the
// column's own mechanics, which the engine never uses directly: velocity and displacement are
// the time integrals of the acceleration, the strain is the displacement's gradient and the
// stress balances the inertia of the soil above.
#include "eqlin/column_response.h"

#include <cmath>
#include <complex>
#include <initializer_list>
#include <limits>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eqlin/processor_loan.h"
#include "eqlin/site_analysis.h"
#include "eqlin/tests/strata_column.h"
#include "eqlin/units.h"

namespace eqlin {
namespace {

using complex = std::complex<double>;
constexpr double pi = std::numbers::pi;

using testing_column::column_of;
using testing_column::Stratum;

std::vector<LayerProperties> small_strain(const Column& column) {
  std::vector<LayerProperties> properties;
  for (const ComputedLayer& layer : column.layers)
    properties.push_back({1.0, layer.curves->at(0).damping});
  return properties;
}

double peak_abs_of(const std::vector<double>& x) {
  double peak = 0;
  for (double v : x) peak = std::max(peak, std::abs(v));
  return peak;
}

double omega_of(const ColumnResponse& response, std::size_t j) {
  return 2 * pi * static_cast<double>(j) * response.frequency_step();
}

// One uniform layer on rock, G* = G (1 + 2iD) (the `seed` form).
constexpr Stratum soil{20, 200, 2.0, 0.05};
constexpr Stratum rock{0, 1000, 2.5, 0.02};

complex slowness_of(const Stratum& s) {
  return std::sqrt(s.density / (s.density * s.vs * s.vs * complex(1, 2 * s.damping)));
}

// The surface motion over the motion given at `depth`. Per unit surface motion the layer moves
// 2 cos(kz) (A = B = 1 at the free surface); at the rock's top A = cos kH + i alpha sin kH and
// B = cos kH - i alpha sin kH, alpha the impedance ratio of soil to rock, carried down into
// the rock as A e^{i k_r d} and B e^{-i k_r d}; an outcrop records 2A.
complex uniform_layer_transfer(BaseKind base, MotionLocation location, double depth, double omega) {
  const complex k = omega * slowness_of(soil), kr = omega * slowness_of(rock);
  const double h = soil.thickness;
  if (base == BaseKind::rigid) return 1.0 / std::cos(k * std::min(depth, h));
  if (depth < h)
    return location == MotionLocation::within ? 1.0 / std::cos(k * depth)
                                              : std::exp(-complex(0, 1) * k * depth);
  // The impedances rho V* = rho / s.
  const complex alpha = soil.density * slowness_of(rock) / (rock.density * slowness_of(soil));
  const complex a = std::cos(k * h) + complex(0, 1) * alpha * std::sin(k * h);
  const complex b = std::cos(k * h) - complex(0, 1) * alpha * std::sin(k * h);
  const complex up = a * std::exp(complex(0, 1) * kr * (depth - h));
  const complex down = b * std::exp(-complex(0, 1) * kr * (depth - h));
  return location == MotionLocation::within ? 2.0 / (up + down) : 1.0 / up;
}

TEST(MotionAtDepth, UniformLayerTransferFunctionsAreTheClosedForms) {
  struct Case {
    BaseKind base;
    MotionLocation location;
    double depth;
  };
  using enum MotionLocation;
  const Case cases[] = {
      // Within the soil the base does not matter: the surface fixes the waves above.
      {BaseKind::rigid, within, 0},
      {BaseKind::rigid, within, 7.3},
      {BaseKind::rigid, outcrop, 7.3},  // a rigid base's record is a total motion
      {BaseKind::rigid, within, 20},
      {BaseKind::rigid, outcrop, 35},  // below a rigid base: the base's own motion
      {BaseKind::elastic, within, 7.3},
      {BaseKind::elastic, outcrop, 7.3},
      {BaseKind::elastic, within, 20},
      {BaseKind::elastic, outcrop, 20},
      {BaseKind::elastic, within, 33.7},
      {BaseKind::elastic, outcrop, 33.7},
  };
  for (const Case& c : cases) {
    const Column column = column_of({soil}, rock, c.base);
    std::vector<double> impulse(4096, 0.0);
    impulse[0] = 1;
    ColumnResponse response(column, impulse, 0.005, c.location, c.depth, ComplexModulus::seed,
                            4096);
    response.propagate(small_strain(column));
    const auto transfer = response.transfer_function();
    double worst = 0;
    for (std::size_t j = 0; j < transfer.size(); ++j) {
      const complex expected =
          uniform_layer_transfer(c.base, c.location, c.depth, omega_of(response, j));
      worst = std::max(worst, std::abs(transfer[j] - expected) / std::abs(expected));
    }
    EXPECT_LT(worst, 1e-9) << (c.base == BaseKind::rigid ? "rigid " : "elastic ")
                           << (c.location == within ? "within " : "outcrop ") << c.depth;
  }
}

// Depths are sums of thicknesses taken in another order than the split layers' tops, and
// differ from them in their last digits: they still name the boundary, bit for bit.
TEST(MotionAtDepth, TheBedrocksTopGivesItsNumbersWhateverTheRounding) {
  for (const BaseKind base : {BaseKind::elastic, BaseKind::rigid}) {
    const Column column =
        column_of({{0.1, 150, 1.8, 0.04}, {0.2, 250, 1.9, 0.03}, {0.3, 400, 2.0, 0.02}},
                  {0, 900, 2.3, 0.01}, base);
    const double sum = 0.3 + 0.2 + 0.1;
    ASSERT_NE(sum, column.depth());  // the case this test is for
    std::vector<double> record(3000);
    for (std::size_t i = 0; i < record.size(); ++i)
      record[i] =
          std::sin(0.07 * static_cast<double>(i)) * std::exp(-0.003 * static_cast<double>(i));
    const auto run = [&](double depth) {
      ColumnResponse response(column, record, 0.01, MotionLocation::outcrop, depth,
                              ComplexModulus::dormieux, 4096);
      response.propagate(small_strain(column));
      return std::pair(response.transfer_function(), response.surface_acceleration());
    };
    const auto expected = run(column.depth());
    EXPECT_EQ(run(sum), expected);
    EXPECT_EQ(run(std::nextafter(column.depth(), 1e9)), expected);
    if (base == BaseKind::rigid) {
      EXPECT_EQ(run(column.depth() + 5), expected);
    }
  }
}

// In undamped rock the up-going wave keeps its size and only travels: an outcrop record at
// d below the bedrock's top arrives there d / Vr later. With d / Vr a whole number n of
// samples the surface is the bedrock-top outcrop's surface n samples later (the transform
// being circular).
TEST(MotionAtDepth, AnOutcropDeepInUndampedRockIsTheBedrockTopsOutcropLater) {
  const Column column = column_of({{12, 180, 1.9, 0.05}, {9, 350, 2.0, 0.03}}, {0, 1000, 2.5, 0.0},
                                  BaseKind::elastic);
  const std::size_t length = 8192, delay = 8;
  const double dt = 0.005, depth = column.depth() + static_cast<double>(delay) * dt * 1000;
  std::vector<double> record(3000);
  for (std::size_t i = 0; i < record.size(); ++i)
    record[i] = std::sin(0.05 * static_cast<double>(i * i % 977)) * 0.3;
  const auto surface = [&](double at) {
    ColumnResponse response(column, record, dt, MotionLocation::outcrop, at, ComplexModulus::kramer,
                            length);
    response.propagate(small_strain(column));
    return response.surface_acceleration();
  };
  const std::vector<double> top = surface(column.depth()), deep = surface(depth);
  double worst = 0;
  for (std::size_t k = 0; k < length; ++k)
    worst = std::max(worst, std::abs(deep[k] - top[(k + length - delay) % length]));
  EXPECT_LT(worst, 1e-12 * peak_abs_of(top));
}

// Where the input's depth is a node of the column (cos kz = 0 in an undamped uniform layer,
// here at a bin: z = Vs / 4f), the record holds nothing of that frequency: the surface there
// is all rounding, but finite, and the rest keeps its closed form.
TEST(MotionAtDepth, ANodeAtTheInputsDepthStaysFinite) {
  const Column column = column_of({{20, 200, 2.0, 0.0}}, rock, BaseKind::rigid);
  const std::size_t length = 4096;
  const double dt = 0.005, node = 200 / (4 * 80 / (length * dt));  // the node at bin 80
  std::vector<double> record(3000);
  for (std::size_t i = 0; i < record.size(); ++i)
    record[i] = std::sin(0.3 * static_cast<double>(i)) * std::exp(-0.001 * static_cast<double>(i));
  ColumnResponse response(column, record, dt, MotionLocation::within, node, ComplexModulus::seed,
                          length);
  response.propagate(small_strain(column));
  const auto transfer = response.transfer_function();
  for (std::size_t j = 0; j < transfer.size(); ++j) {
    ASSERT_TRUE(std::isfinite(std::abs(transfer[j]))) << "bin " << j;
    const double expected = 1 / std::cos(omega_of(response, j) * node / 200);
    if (std::abs(expected) < 1e3) {
      EXPECT_NEAR(transfer[j].real() / expected, 1, 1e-9) << j;
    }
  }
  for (const double x : response.surface_acceleration()) ASSERT_TRUE(std::isfinite(x));
  const std::vector<double> depths = {0, 5, node, 20};
  for (const DepthHistory& history : response.histories(depths, record.size()))
    for (const auto* series : {&history.acceleration_g, &history.velocity_m_s,
                               &history.displacement_m, &history.strain, &history.stress_kpa})
      for (const double x : *series) ASSERT_TRUE(std::isfinite(x)) << history.depth_m;
}

// Three damped layers on damped rock, boundaries at 6, 14 and 24 m.
const Column& three_layers() {
  static const Column column =
      column_of({{6, 180, 1.8, 0.05}, {8, 300, 1.9, 0.04}, {10, 450, 2.0, 0.03}},
                {0, 900, 2.3, 0.02}, BaseKind::elastic);
  return column;
}

constexpr double pulse_dt = 0.005;
constexpr std::size_t pulse_samples = 3000, pulse_length = 8192;

// A velocity pulse that ends at rest with a permanent displacement, v = e^{-x^2} (1 + sin 2 pi
// 2 t), x = t - 4 s, given as its exact derivative in g: nothing of it above about 6 Hz.
std::vector<double> pulse_g() {
  std::vector<double> a(pulse_samples);
  const double omega = 2 * pi * 2;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double t = static_cast<double>(i) * pulse_dt, x = t - 4, envelope = std::exp(-x * x);
    a[i] =
        (-2 * x * envelope * (1 + std::sin(omega * t)) + envelope * omega * std::cos(omega * t)) /
        gravity;
  }
  return a;
}

struct PulseInput {
  MotionLocation location;
  double depth;
};
constexpr PulseInput pulse_inputs[] = {{MotionLocation::outcrop, 24},
                                       {MotionLocation::within, 9.5}};

std::unique_ptr<ColumnResponse> pulse_response(const PulseInput& input,
                                               std::span<const double> record) {
  auto response =
      std::make_unique<ColumnResponse>(three_layers(), record, pulse_dt, input.location,
                                       input.depth, ComplexModulus::kramer, pulse_length);
  response->propagate(small_strain(three_layers()));
  return response;
}

TEST(DepthHistories, MeetTheSurfaceTheInputAndTheFreeSurfacesZeroStrain) {
  const std::vector<double> record = pulse_g();
  for (const PulseInput& input : pulse_inputs) {
    const auto response = pulse_response(input, record);
    const std::vector<double> depths = {input.depth, 0};
    const auto histories = response->histories(depths, pulse_samples);
    ASSERT_EQ(histories.size(), 2u);
    EXPECT_EQ(histories[0].depth_m, input.depth);
    const DepthHistory& surface = histories[1];
    const std::vector<double> expected = response->surface_acceleration();
    for (const auto* series : {&surface.acceleration_g, &surface.velocity_m_s,
                               &surface.displacement_m, &surface.strain, &surface.stress_kpa})
      ASSERT_EQ(series->size(), pulse_samples);
    const double peak = peak_abs_of(expected);
    for (std::size_t k = 0; k < pulse_samples; ++k) {
      EXPECT_NEAR(surface.acceleration_g[k], expected[k], 1e-13 * peak);
      EXPECT_EQ(surface.strain[k], 0);
      EXPECT_EQ(surface.stress_kpa[k], 0);
    }
    if (input.location == MotionLocation::within) {
      // The history at the record's own depth is the record, started at rest.
      const DepthHistory& at_input = histories[0];
      const double record_peak = peak_abs_of(record);
      for (std::size_t k = 0; k < pulse_samples; ++k)
        EXPECT_NEAR(at_input.acceleration_g[k], record[k], 1e-12 * record_peak);
      EXPECT_NEAR(at_input.velocity_m_s[0], 0, 1e-12 * peak_abs_of(at_input.velocity_m_s));
      EXPECT_NEAR(at_input.displacement_m[0], 0, 1e-12 * peak_abs_of(at_input.displacement_m));
    }
  }
}

// Velocity and displacement start at rest and are the integrals of the acceleration, here by
// the trapezoid rule. Its error on a harmonic of circular frequency omega is (omega dt)^2 / 12
// of its size: 2e-3 at the pulse's 6 Hz (most of it is at 2 Hz, 2e-4). Not started at rest,
// the velocity would be off by the pulse's displacement over the window, 4e-2 m/s, and the
// displacement by that times t.
TEST(DepthHistories, VelocityAndDisplacementAreTheIntegralsFromRest) {
  const std::vector<double> record = pulse_g();
  for (const PulseInput& input : pulse_inputs) {
    const auto response = pulse_response(input, record);
    const std::vector<double> depths = {0, 3, 6, 15.5, 24, 30};
    for (const DepthHistory& history : response->histories(depths, pulse_samples)) {
      double velocity = 0, displacement = 0, worst_velocity = 0, worst_displacement = 0;
      for (std::size_t k = 1; k < pulse_samples; ++k) {
        velocity +=
            (history.acceleration_g[k - 1] + history.acceleration_g[k]) / 2 * gravity * pulse_dt;
        displacement += (history.velocity_m_s[k - 1] + history.velocity_m_s[k]) / 2 * pulse_dt;
        worst_velocity = std::max(worst_velocity, std::abs(velocity - history.velocity_m_s[k]));
        worst_displacement =
            std::max(worst_displacement, std::abs(displacement - history.displacement_m[k]));
      }
      EXPECT_LT(worst_velocity, 2e-3 * peak_abs_of(history.velocity_m_s)) << history.depth_m;
      EXPECT_LT(worst_displacement, 2e-3 * peak_abs_of(history.displacement_m)) << history.depth_m;
    }
  }
}

// The central difference of the displacement over 2 cm, inside each layer and in the rock,
// errs by (k delta)^2 / 6 of the strain: 1e-6 at 6 Hz in the softest layer.
TEST(DepthHistories, StrainIsTheDisplacementsGradient) {
  const std::vector<double> record = pulse_g();
  const double delta = 0.01;
  for (const PulseInput& input : pulse_inputs) {
    const auto response = pulse_response(input, record);
    for (const double depth : {2.7, 10.0, 19.3, 27.0}) {
      const std::vector<double> depths = {depth - delta, depth, depth + delta};
      const auto h = response->histories(depths, pulse_samples);
      const double peak = peak_abs_of(h[1].strain);
      double worst = 0;
      for (std::size_t k = 0; k < pulse_samples; ++k) {
        const double gradient = (h[2].displacement_m[k] - h[0].displacement_m[k]) / (2 * delta);
        worst = std::max(worst, std::abs(gradient - h[1].strain[k]));
      }
      EXPECT_GT(peak, 1e-5);
      EXPECT_LT(worst, 1e-6 * peak) << depth;
    }
  }
}

// The stress at z is the inertia of the soil above, tau(z) = integral from 0 to z of rho a dz
// (rho u_tt = d tau / dz), integrated by Simpson's rule layer by layer at 0.25 m, which errs by
// (k h)^4 / 180, 4e-8 at 6 Hz. The stress taken with the real G alone misses the damping's
// part of G*, some 2D of the peak, and fails by far.
TEST(DepthHistories, StressBalancesTheInertiaAbove) {
  const std::vector<double> record = pulse_g();
  const double step = 0.25;
  const Column& column = three_layers();
  for (const PulseInput& input : pulse_inputs) {
    const auto response = pulse_response(input, record);
    std::vector<double> depths;
    for (int i = 0; i <= 120; ++i) depths.push_back(step * i);  // to 6 m into the rock
    const auto h = response->histories(depths, pulse_samples);
    std::vector<double> balance(pulse_samples, 0.0);
    std::size_t i = 0;
    for (std::size_t m = 0; m <= column.layers.size(); ++m) {
      const bool in_rock = m == column.layers.size();
      const double density = in_rock ? column.bedrock.density : column.layers[m].density;
      const std::size_t intervals =
          static_cast<std::size_t>(std::lround((in_rock ? 6 : column.layers[m].thickness) / step));
      for (std::size_t k = 0; k < pulse_samples; ++k) {
        double sum = h[i].acceleration_g[k] + h[i + intervals].acceleration_g[k];
        for (std::size_t n = 1; n < intervals; ++n)
          sum += (n % 2 ? 4 : 2) * h[i + n].acceleration_g[k];
        balance[k] += density * gravity * sum * step / 3;
      }
      i += intervals;
      const DepthHistory& bottom = h[i];
      const double peak = peak_abs_of(bottom.stress_kpa);
      double worst = 0;
      for (std::size_t k = 0; k < pulse_samples; ++k)
        worst = std::max(worst, std::abs(bottom.stress_kpa[k] - balance[k]));
      EXPECT_GT(peak, 1.0);
      EXPECT_LT(worst, 1e-7 * peak) << bottom.depth_m;
    }
  }
}

// A depth on a boundary takes the layer below, and the bedrock's top the last layer: the
// stress is continuous, the strain steps by the ratio of the moduli (3 at 6 m, 4.6 at the
// rock). A micrometre above is the layer above; a depth an ulp off the boundary is on it.
TEST(DepthHistories, ABoundaryTakesTheLayerBelowAndTheBedrocksTopTheLast) {
  const std::vector<double> record = pulse_g();
  const auto response = pulse_response(pulse_inputs[0], record);
  const double above = 6 - 1e-6;
  const std::vector<double> depths = {above, 6, std::nextafter(6.0, 0.0), 24 - 1e-6, 24};
  const auto h = response->histories(depths, pulse_samples);
  const double peak = peak_abs_of(h[1].strain);
  const double ratio = (1.8 * 180 * 180) / (1.9 * 300 * 300);
  double worst_step = 0, worst_stress = 0, worst_snap = 0, worst_bottom = 0;
  for (std::size_t k = 0; k < pulse_samples; ++k) {
    worst_step = std::max(worst_step, std::abs(h[0].strain[k] * ratio - h[1].strain[k]));
    worst_stress = std::max(worst_stress, std::abs(h[0].stress_kpa[k] - h[1].stress_kpa[k]));
    worst_snap = std::max(worst_snap, std::abs(h[2].strain[k] - h[1].strain[k]));
    worst_bottom = std::max(worst_bottom, std::abs(h[3].strain[k] - h[4].strain[k]));
  }
  // The ratio of G* is the real ratio turned by about 2 (D_above - D_below) = 0.02 rad; the
  // layer above would be off by twice the peak.
  EXPECT_LT(worst_step, 3e-2 * peak);
  EXPECT_LT(worst_stress, 1e-5 * peak_abs_of(h[1].stress_kpa));
  EXPECT_EQ(worst_snap, 0);
  EXPECT_LT(worst_bottom, 1e-5 * peak_abs_of(h[4].strain));
}

// The motion at a depth, given back as a within motion there, gives the surface again
// (deconvolution): at 0 the record is the surface itself.
TEST(MotionAtDepth, AHistoryGivenBackWithinAtItsDepthGivesTheSurfaceAgain) {
  const std::vector<double> record = pulse_g();
  const auto response = pulse_response(pulse_inputs[0], record);
  const std::vector<double> surface = response->surface_acceleration();
  const double peak = peak_abs_of(surface);
  const std::vector<double> depths = {0, 3.7, 6, 24};
  for (const DepthHistory& history : response->histories(depths, pulse_length)) {
    const auto again =
        pulse_response({MotionLocation::within, history.depth_m}, history.acceleration_g);
    if (history.depth_m == 0) {
      for (const complex& h : again->transfer_function()) ASSERT_EQ(h, complex(1));
    }
    const std::vector<double> back = again->surface_acceleration();
    double worst = 0;
    for (std::size_t k = 0; k < pulse_length; ++k)
      worst = std::max(worst, std::abs(back[k] - surface[k]));
    EXPECT_LT(worst, 1e-11 * peak) << history.depth_m;
  }
}

TEST(DepthHistories, RefuseWhatTheyCannotGive) {
  const std::vector<double> record = pulse_g();
  const Column rigid = column_of({soil}, rock, BaseKind::rigid);
  ColumnResponse before(rigid, record, pulse_dt, MotionLocation::within, 20, ComplexModulus::seed,
                        pulse_length);
  const std::vector<double> some = {1};
  EXPECT_THROW(before.histories(some, 10), std::logic_error);
  before.propagate(small_strain(rigid));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const double depth : {-1e-3, nan, 20.5}) {  // 20.5: below the rigid base
    const std::vector<double> depths = {5, depth};
    EXPECT_THROW(before.histories(depths, 10), std::invalid_argument) << depth;
  }
  EXPECT_THROW(before.histories(some, pulse_length + 1), std::invalid_argument);
  EXPECT_EQ(before.histories(some, pulse_length).front().strain.size(), pulse_length);
  for (const double depth : {-1.0, nan, std::numeric_limits<double>::infinity()})
    EXPECT_THROW(ColumnResponse(rigid, record, pulse_dt, MotionLocation::within, depth,
                                ComplexModulus::seed, pulse_length),
                 std::invalid_argument)
        << depth;
}

// A column of more layers than the strain rows held walks each group again from the waves kept
// at its top, and a response on lent threads takes its peaks there: every number the same as
// with every row held on one thread, for records and spectra, ordinary and per-bin.
TEST(ColumnResponseHeldRows, FewerRowsAndLentThreadsGiveTheSameNumbers) {
  const Column column = column_of({{3, 150, 1.8, 0.04},
                                   {4, 180, 1.8, 0.03},
                                   {5, 220, 1.9, 0.03},
                                   {2, 260, 1.9, 0.02},
                                   {6, 300, 2.0, 0.02},
                                   {4, 380, 2.0, 0.015},
                                   {7, 450, 2.1, 0.01}},
                                  rock, BaseKind::elastic);
  std::vector<double> record(700);
  for (std::size_t k = 0; k < record.size(); ++k)
    record[k] =
        0.2 * std::sin(0.21 * static_cast<double>(k)) * std::exp(-0.004 * static_cast<double>(k));
  const std::vector<double> fas(300, 0.01);
  const auto peak = [](std::span<const double>, std::span<const double> power) {
    double sum = 0;
    for (double p : power) sum += p;
    return std::sqrt(sum);
  };
  const std::size_t length = transform_length(record.size(), 0.01, column.travel_time());
  const auto make = [&](bool spectrum) {
    return spectrum
               ? std::make_unique<ColumnResponse>(column, SpectrumMotion{0.05, fas, peak},
                                                  MotionLocation::outcrop, 9.0,
                                                  ComplexModulus::seed)
               : std::make_unique<ColumnResponse>(column, record, 0.01, MotionLocation::outcrop,
                                                  9.0, ComplexModulus::seed, length);
  };
  struct Numbers {
    std::vector<double> peaks;
    std::vector<std::vector<double>> strains;
    std::vector<double> profile;
  };
  const auto numbers_of = [&](ColumnResponse& response, bool per_bin) {
    std::vector<LayerProperties> properties = small_strain(column);
    if (per_bin) {
      std::vector<LayerProperties> by_bin;
      for (const LayerProperties& p : properties)
        for (std::size_t j = 0; j < response.bins(); ++j)
          by_bin.push_back({p.modulus_ratio * (1 - 0.3 * static_cast<double>(j % 7) / 7),
                            p.damping * (1 + static_cast<double>(j % 5) / 5)});
      response.propagate_per_bin(by_bin);
    } else {
      response.propagate(properties);
    }
    Numbers numbers;
    numbers.peaks.assign(response.peak_mid_strains().begin(), response.peak_mid_strains().end());
    // Deepest first: a layer above the held group is computed again.
    for (std::size_t m = column.layers.size(); m-- > 0;)
      numbers.strains.push_back(response.strain_amplitudes(m));
    for (const DepthPeaks& peaks : response.depth_profile())
      numbers.profile.insert(numbers.profile.end(),
                             {peaks.depth, peaks.acceleration_g, peaks.strain, peaks.displacement});
    return numbers;
  };
  for (const bool spectrum : {false, true})
    for (const bool per_bin : {false, true}) {
      const std::string label =
          std::string(spectrum ? "spectrum" : "record") + (per_bin ? ", per bin" : ", ordinary");
      ProcessorLoan::process().set_idle(0);
      const std::unique_ptr<ColumnResponse> all = make(spectrum);
      const Numbers expected = numbers_of(*all, per_bin);
      for (const std::size_t rows : {1, 2, 3, 7})
        for (const unsigned idle : {0u, 3u}) {
          ProcessorLoan::process().set_idle(idle);
          const std::unique_ptr<ColumnResponse> limited = make(spectrum);
          limited->limit_strain_rows(rows);
          const Numbers got = numbers_of(*limited, per_bin);
          EXPECT_EQ(got.peaks, expected.peaks) << label << ", " << rows << " rows, " << idle;
          EXPECT_EQ(got.strains, expected.strains) << label << ", " << rows << " rows, " << idle;
          EXPECT_EQ(got.profile, expected.profile) << label << ", " << rows << " rows, " << idle;
        }
      ProcessorLoan::process().set_idle(0);
    }
}

}  // namespace
}  // namespace eqlin
