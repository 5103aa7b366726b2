#include "eqlin/column_response.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "eqlin/site_analysis.h"
#include "eqlin/units.h"

namespace eqlin {
namespace {

constexpr double pi = std::numbers::pi;

// One layer of the given properties on a bedrock, computed as it stands.
Column one_layer(double thickness, double vs, double damping, BaseKind base, double rock_vs,
                 double rock_damping) {
  Column column;
  ComputedLayer layer;
  layer.thickness = thickness, layer.vs = vs, layer.density = 2.0;
  layer.gmax = layer.density * vs * vs;
  layer.curves = linear_model(damping);
  column.layers.push_back(std::move(layer));
  column.bedrock = {rock_vs, 2.5, 2.5 * rock_vs * rock_vs, rock_damping, base};
  return column;
}

std::vector<double> impulse(std::size_t length) {
  std::vector<double> record(length, 0.0);
  record[0] = 1;
  return record;
}

TEST(ColumnResponse, UndampedLayerOnRigidRockIsOneOverCosKH) {
  const Column column = one_layer(20, 200, 0, BaseKind::rigid, 1000, 0);
  ColumnResponse response(column, impulse(4096), 0.005, MotionLocation::outcrop, column.depth(),
                          ComplexModulus::dormieux, 4096);
  response.propagate(std::vector<LayerProperties>{{1.0, 0.0}});
  const auto transfer = response.transfer_function();
  double worst = 0;
  for (std::size_t j = 0; j < transfer.size(); ++j) {
    const double omega = 2 * pi * static_cast<double>(j) * response.frequency_step();
    const double expected = 1 / std::abs(std::cos(omega * 20 / 200));
    if (expected > 1e3) continue;  // next to a resonance the value is all rounding
    worst = std::max(worst, std::abs(std::abs(transfer[j]) / expected - 1));
  }
  EXPECT_LT(worst, 1e-9);
}

// The first-mode peak of a damped layer on elastic rock is close to 1 / (alpha + pi D / 2),
// alpha the impedance ratio of soil to rock (Kramer 1996, eq. 7.37 with the rock's damping 0).
TEST(ColumnResponse, DampedLayerOnElasticRockPeaksAtOneOverAlphaPlusPiDOverTwo) {
  for (const double damping : {0.01, 0.03, 0.05}) {
    const Column column = one_layer(30, 150, damping, BaseKind::elastic, 1200, 0.0);
    const std::size_t length = 1 << 16;  // fine bins, so the peak is sampled closely
    ColumnResponse response(column, impulse(length), 0.01, MotionLocation::outcrop, column.depth(),
                            ComplexModulus::dormieux, length);
    response.propagate(std::vector<LayerProperties>{{1.0, damping}});
    const auto transfer = response.transfer_function();
    // Up to the second mode at 3 vs / 4H = 3.75 Hz.
    double peak = 0;
    for (std::size_t j = 0; static_cast<double>(j) * response.frequency_step() < 2.5; ++j)
      peak = std::max(peak, std::abs(transfer[j]));
    const double alpha = (2.0 * 150) / (2.5 * 1200);
    EXPECT_NEAR(peak, 1 / (alpha + pi * damping / 2), 0.01 * peak) << "D " << damping;
  }
}

// At 1e-7 g the strains are so small that the curves give back the small-strain properties:
// the equivalent-linear answer is the linear one.
TEST(SiteAnalysis, ATinyMotionGivesTheLinearAnswer) {
  Column column;
  double top = 0;
  for (int m = 0; m < 5; ++m) {
    ComputedLayer layer;
    layer.top = top, layer.thickness = 4, layer.vs = 150 + 40 * m, layer.density = 1.8;
    layer.gmax = layer.density * layer.vs * layer.vs;
    layer.model = CurveKind::darendeli;
    layer.curves = darendeli_model({20, 1, 30.0 + 20 * m, 1, 10, -1});
    column.layers.push_back(std::move(layer));
    top += 4;
  }
  column.bedrock = {800, 2.3, 2.3 * 800 * 800, 0.01, BaseKind::elastic};
  MotionRecord record{0.01, std::vector<double>(2000)};
  for (std::size_t i = 0; i < record.acceleration_g.size(); ++i)
    record.acceleration_g[i] =
        1e-7 * std::sin(0.05 * static_cast<double>(i)) * std::exp(-0.002 * static_cast<double>(i));
  AnalysisSettings settings;
  const MotionResult iterated = analyse_motion(column, settings, record, MotionLocation::outcrop);
  settings.method = Method::linear;
  const MotionResult linear = analyse_motion(column, settings, record, MotionLocation::outcrop);
  EXPECT_TRUE(iterated.converged);
  // The first propagation's strains have nothing to be measured against: the second one bounds
  // their error (to about 1e-5 here).
  EXPECT_EQ(iterated.iterations.size(), 2u);
  EXPECT_NEAR(iterated.pga_surface_g / linear.pga_surface_g, 1, 1e-5);
  for (std::size_t p = 0; p < linear.spectra.periods_s.size(); ++p)
    EXPECT_NEAR(iterated.spectra.surface_psa_g[0][p] / linear.spectra.surface_psa_g[0][p], 1, 1e-5);
  for (std::size_t m = 0; m < column.layers.size(); ++m) {
    EXPECT_NEAR(iterated.layers[m].modulus_ratio, 1, 1e-4);
    EXPECT_NEAR(iterated.layers[m].strain_max / linear.layers[m].strain_max, 1, 1e-4);
  }
}

TEST(TransformLength, HoldsTheRecordAndTheTravelTime) {
  EXPECT_EQ(transform_length(4000, 0.01, 0.191), 4096u);  // 4000 + 20 samples
  EXPECT_EQ(transform_length(4000, 0.01, 0.961), 8192u);  // 4000 + 97
  EXPECT_EQ(transform_length(4096, 0.01, 0.0), 4096u);
}

}  // namespace
}  // namespace eqlin
