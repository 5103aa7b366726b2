#include "eqlin/time/column_integrator.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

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

// The points at the surface, a quarter into element 5 and at the base of a column of `n`.
std::vector<HistoryPoint> surface_inside_and_base(std::size_t n) {
  return {{0, 0.0, 0, true}, {5, 0.25, 5, false}, {n, 0.0, n - 1, false}};
}

// The largest |value| of a series.
double largest(const std::vector<double>& series) {
  double peak = 0;
  for (double x : series) peak = std::max(peak, std::abs(x));
  return peak;
}

// The total motions kept at a point obey Newmark's average-acceleration relations from step to
// step, v1 = v0 + h (a0 + a1) / 2 and u1 = u0 + h v0 + h^2 (a0 + a1) / 4, on both bases: on the
// prescribed base only if the base's velocity and displacement are integrated by the same rule.
// And the base node moves with the record there.
TEST(ColumnIntegrator, PointHistoriesFollowTheScheme) {
  const double h = 0.001;
  const std::vector<double> motion = shaking(6000, h, 3.0);
  for (BaseCondition base : {BaseCondition::dashpot, BaseCondition::prescribed}) {
    ShearColumnModel model = uniform_column(20, true);
    model.base = base;
    TimeSettings settings;
    settings.step = h;
    settings.history_points = surface_inside_and_base(20);
    const ColumnHistory history = integrate_column(model, motion, settings);
    ASSERT_EQ(history.substeps, 0u) << "the relations hold step by step";
    ASSERT_EQ(history.point_histories.size(), 3u);
    for (const PointHistory& point : history.point_histories) {
      ASSERT_EQ(point.acceleration.size(), motion.size());
      const double v_scale = largest(point.velocity), u_scale = largest(point.displacement);
      ASSERT_GT(u_scale, 0.0);
      for (std::size_t k = 0; k + 1 < motion.size(); ++k) {
        const double sum = point.acceleration[k] + point.acceleration[k + 1];
        // To the rounding of the values themselves.
        ASSERT_NEAR(point.velocity[k + 1] - point.velocity[k], h / 2 * sum, 1e-13 * v_scale) << k;
        ASSERT_NEAR(point.displacement[k + 1] - point.displacement[k],
                    h * point.velocity[k] + h * h / 4 * sum, 1e-13 * u_scale)
            << k;
      }
    }
    if (base == BaseCondition::prescribed) {
      const PointHistory& bottom = history.point_histories[2];
      EXPECT_EQ(bottom.acceleration, motion);
    }
    EXPECT_GT(largest(history.point_histories[1].strain), 2e-4)
        << "well on the backbone's curve: G / Gmax below 0.85";
  }
}

// On rock a thousand times stiffer the dashpot holds the base to the outcrop motion: the
// dashpot base's absolute motions and the prescribed base's relative motions plus the base's
// are the same total motions (Rayleigh damping off: on the two bases its mass-proportional part
// acts on different velocities).
TEST(ColumnIntegrator, TotalMotionsOfBothBasesMeetOnRigidRock) {
  const std::vector<double> motion = shaking(5000, 0.001, 2.0);
  ShearColumnModel model = uniform_column(20, true);
  model.rayleigh = false;
  model.base_impedance = 1e3 * 2.4 * 760;
  TimeSettings settings;
  settings.history_points = surface_inside_and_base(20);
  const ColumnHistory dashpot = integrate_column(model, motion, settings);
  model.base = BaseCondition::prescribed;
  const ColumnHistory prescribed = integrate_column(model, motion, settings);
  for (std::size_t p = 0; p < 3; ++p) {
    const PointHistory &a = dashpot.point_histories[p], &b = prescribed.point_histories[p];
    const auto close = [](const std::vector<double>& x, const std::vector<double>& y) {
      double difference = 0;
      for (std::size_t k = 0; k < x.size(); ++k)
        difference = std::max(difference, std::abs(x[k] - y[k]));
      return difference / largest(y);
    };
    EXPECT_LT(close(a.acceleration, b.acceleration), 0.01) << p;
    EXPECT_LT(close(a.velocity, b.velocity), 0.002) << p;
    EXPECT_LT(close(a.displacement, b.displacement), 0.002) << p;
    if (p > 0) {  // the free surface's is 0
      EXPECT_LT(close(a.strain, b.strain), 0.002) << p;
    }
  }
}

// Between two nodes the motion is read linearly, the strain and stress are the element's (as
// its stress-strain samples hold them, in single precision), and 0 at the free surface.
TEST(ColumnIntegrator, PointHistoriesReadTheNodesAndTheElement) {
  TimeSettings settings;
  settings.output_every = 5;
  settings.history_points = {
      {5, 0.0, 5, false}, {6, 0.0, 6, false}, {5, 0.25, 5, false}, {0, 0.0, 0, true}};
  const ColumnHistory h =
      integrate_column(uniform_column(20, true), shaking(3000, 0.001, 3.0), settings);
  const PointHistory &upper = h.point_histories[0], &lower = h.point_histories[1],
                     &inside = h.point_histories[2], &surface = h.point_histories[3];
  ASSERT_EQ(inside.acceleration.size(), 601u);
  EXPECT_EQ(surface.acceleration, h.surface_acceleration);
  for (std::size_t k = 0; k < 601; ++k) {
    ASSERT_DOUBLE_EQ(inside.acceleration[k],
                     0.75 * upper.acceleration[k] + 0.25 * lower.acceleration[k]);
    ASSERT_DOUBLE_EQ(inside.velocity[k], 0.75 * upper.velocity[k] + 0.25 * lower.velocity[k]);
    ASSERT_DOUBLE_EQ(inside.displacement[k],
                     0.75 * upper.displacement[k] + 0.25 * lower.displacement[k]);
    ASSERT_EQ(inside.strain[k], upper.strain[k]);
    ASSERT_EQ(static_cast<float>(inside.strain[k]), h.strain_samples[k * 20 + 5]);
    ASSERT_EQ(static_cast<float>(inside.stress[k]), h.stress_samples[k * 20 + 5]);
    ASSERT_EQ(surface.strain[k], 0.0);
    ASSERT_EQ(surface.stress[k], 0.0);
  }
  EXPECT_GT(largest(inside.stress), 0.0);
}

// A point the column does not have is refused, not read past the arrays.
TEST(ColumnIntegrator, RefusesPointsOutsideTheColumn) {
  const HistoryPoint outside[] = {
      {5, 0.0, 4, false},   // below the base node
      {4, 0.0, 4, false},   // no element 4
      {4, 0.5, 3, false},   // towards a node below the base
      {1, 1.5, 1, false},   // past the node below
      {1, -0.1, 1, false},  // above the node
      {1, std::nan(""), 1, false},
  };
  for (const HistoryPoint& point : outside) {
    TimeSettings settings;
    settings.history_points = {point};
    EXPECT_THROW(integrate_column(uniform_column(4, false), shaking(10, 0.001, 1.0), settings),
                 std::invalid_argument)
        << point.node << " " << point.fraction << " " << point.element;
  }
}

}  // namespace
}  // namespace eqlin::time
