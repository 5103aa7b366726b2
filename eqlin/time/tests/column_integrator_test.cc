#include "eqlin/time/column_integrator.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "eqlin/soil/backbone.h"

namespace eqlin::time {
namespace {

// 20 m of soil at Vs 200 m/s and 2 Mg/m^3 in `elements` equal springs on rock of 2.4 Mg/m^3 at
// 760 m/s: the column of the nonlinear reference case.
ShearColumnModel uniform_column(std::size_t elements, bool hysteretic) {
  ShearColumnModel model;
  const double thickness = 20.0 / static_cast<double>(elements), density = 2.0;
  const double gmax = density * 200 * 200;
  for (std::size_t i = 0; i < elements; ++i) {
    ShearElement e;
    e.thickness = thickness;
    e.density = density;
    e.viscous_damping = 0.01;
    e.backbone =
        hysteretic ? soil::mkz_backbone(gmax, 1e-3, 1.0, 1.0) : soil::elastic_backbone(gmax);
    model.elements.push_back(e);
  }
  model.base = BaseCondition::dashpot;
  model.base_impedance = 2.4 * 760;
  model.rayleigh = true;
  model.rayleigh_low_hz = 2.5;
  model.rayleigh_high_hz = 12.5;
  return model;
}

// A deterministic record: decaying sines of several frequencies, `peak` m/s^2 at most.
std::vector<double> shaking(std::size_t steps, double dt, double peak) {
  std::vector<double> a(steps + 1);
  for (std::size_t k = 0; k <= steps; ++k) {
    const double t = dt * static_cast<double>(k);
    a[k] = peak * std::sin(std::numbers::pi * std::min(t, 1.0) / 2) * std::exp(-0.3 * t) *
           (0.6 * std::sin(2 * std::numbers::pi * 1.7 * t) +
            0.4 * std::sin(2 * std::numbers::pi * 4.3 * t + 1));
  }
  return a;
}

// The fixed-base chain of N equal springs with half a mass at the free top is half of the
// fixed-fixed chain of 2N springs, whose first mode is (2 Vs / h) sin(pi / 4N).
TEST(FirstMode, UniformChainAgainstItsClosedForm) {
  for (std::size_t n : {1u, 4u, 40u}) {
    const ShearColumnModel model = uniform_column(n, false);
    const double h = 20.0 / static_cast<double>(n);
    const double expected = 2 * 200 / h *
                            std::sin(std::numbers::pi / (4 * static_cast<double>(n))) /
                            (2 * std::numbers::pi);
    EXPECT_NEAR(first_mode_hz(model), expected, 1e-10 * expected) << n << " elements";
  }
}

// Newmark's average-acceleration method with the work of each step by the trapezoidal rule
// balances exactly for states in equilibrium: what the base puts in is what the column holds
// and has spent, for hysteretic springs, Rayleigh damping and the dashpot together.
TEST(ColumnIntegrator, EnergyPutInIsHeldOrSpent) {
  for (BaseCondition base : {BaseCondition::dashpot, BaseCondition::prescribed}) {
    ShearColumnModel model = uniform_column(40, true);
    model.base = base;
    TimeSettings settings;
    settings.step = 0.001;
    settings.energy = true;
    const ColumnHistory h = integrate_column(model, shaking(20000, 0.001, 4.0), settings);
    const EnergyBalance& e = h.energy;
    const double spent = e.kinetic + e.strain + e.viscous + e.radiation;
    EXPECT_NEAR(spent, e.input, 1e-6 * e.input);
    EXPECT_GT(e.strain - e.elastic, 0.05 * e.input) << "hysteresis dissipates at this shaking";
    EXPECT_GT(e.viscous, 0.0);
    EXPECT_EQ(h.unconverged_steps, 0u);
    EXPECT_GT(h.element_peak_strain.back(), 1e-3) << "strained past the reference strain";
  }
}

// A spring of the hysteretic kind at a strain far below its reference strain is the elastic
// spring: the two columns give the same surface motion.
TEST(ColumnIntegrator, TinyShakingIsLinear) {
  TimeSettings settings;
  const std::vector<double> motion = shaking(10000, 0.001, 1e-5);
  const ColumnHistory hysteretic = integrate_column(uniform_column(40, true), motion, settings);
  const ColumnHistory elastic = integrate_column(uniform_column(40, false), motion, settings);
  double peak = 0, difference = 0;
  for (std::size_t k = 0; k < elastic.surface_acceleration.size(); ++k) {
    peak = std::max(peak, std::abs(elastic.surface_acceleration[k]));
    difference = std::max(
        difference, std::abs(hysteretic.surface_acceleration[k] - elastic.surface_acceleration[k]));
  }
  EXPECT_LT(difference, 1e-4 * peak);
}

// With one Newton iteration allowed, a hysteretic step cannot reach equilibrium: it is split
// down to the smallest sub-step, counted, and the run goes on with finite results.
TEST(ColumnIntegrator, StepsThatCannotConvergeAreSplitAndCounted) {
  TimeSettings settings;
  settings.max_iterations = 1;
  const ColumnHistory h =
      integrate_column(uniform_column(10, true), shaking(2000, 0.001, 8.0), settings);
  EXPECT_GT(h.unconverged_steps, 0u);
  EXPECT_GT(h.substeps, 0u);
  for (double a : h.surface_acceleration) ASSERT_TRUE(std::isfinite(a));

  settings.max_iterations = 20;
  const ColumnHistory converged =
      integrate_column(uniform_column(10, true), shaking(2000, 0.001, 4.0), settings);
  EXPECT_EQ(converged.unconverged_steps, 0u);
  EXPECT_LE(converged.most_iterations, 6);
}

// Outputs at every `output_every` step, the first at rest.
TEST(ColumnIntegrator, SamplesAtTheOutputTimes) {
  TimeSettings settings;
  settings.output_every = 10;
  const ColumnHistory h =
      integrate_column(uniform_column(4, false), shaking(1000, 0.001, 1.0), settings);
  ASSERT_EQ(h.surface_acceleration.size(), 101u);
  EXPECT_EQ(h.surface_acceleration[0], 0.0);
  EXPECT_EQ(h.strain_samples.size(), 101u * 4);
  EXPECT_EQ(h.steps, 1000u);
}

}  // namespace
}  // namespace eqlin::time
