#include "eqlin/soil/backbone.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eqlin/soil/tests/closed_forms.h"

namespace eqlin::soil {
namespace {

constexpr double gmax = 80000;  // kPa
constexpr double tau_max = 60;  // kPa: g_r = 7.5e-4

struct NamedBackbone {
  std::string name;
  Backbone backbone;
};

// theta sets of Groholski et al. (2016)'s form: theta_tau constant (0: the hyperbola), rising
// from negative values to 1 or to 0.8, and one that the bound theta_tau <= 1 cuts off above
// x = 1.5.
const std::vector<std::pair<std::string, std::array<double, 5>>> theta_sets = {
    {"hyperbolic", {0, 0, 1, 1, 1}},     {"constant", {0.6, 0, 1, 1, 1}},
    {"rising_to_1", {-7, 8, 1, 1, 0.9}}, {"rising_to_0.8", {-2, 2.8, 2, 1, 0.6}},
    {"cut_off", {0.5, 1, 1.5, 1, 1}},
};

std::vector<NamedBackbone> curved_backbones() {
  std::vector<NamedBackbone> all = {
      {"mkz_hyperbola", mkz_backbone(gmax, 1e-3, 1, 1)},
      {"mkz_beta_0.7_s_0.8", mkz_backbone(gmax, 1e-3, 0.7, 0.8)},
      {"mkz_beta_1.2_s_0.55", mkz_backbone(gmax, 4e-4, 1.2, 0.55)},
  };
  for (const auto& [name, theta] : theta_sets) {
    all.push_back({"gqh_" + name, gqh_backbone(gmax, tau_max, theta)});
  }
  return all;
}

// Groholski et al. (2016) as they print it, tau / tau_max = (1 + x - sqrt((1 + x)^2 - 4 theta
// x)) / (2 theta), in long double so its cancellation costs nothing at the strains asked.
long double gqh_published(const std::array<double, 5>& theta, long double x) {
  const long double rise = theta[3] * std::pow(x, static_cast<long double>(theta[4]));
  long double theta_tau =
      theta[0] + theta[1] * rise / (std::pow(static_cast<long double>(theta[2]), theta[4]) + rise);
  theta_tau = std::min(theta_tau, 1.0L);
  if (theta_tau == 0) return x / (1 + x);
  return (1 + x - std::sqrt((1 + x) * (1 + x) - 4 * theta_tau * x)) / (2 * theta_tau);
}

TEST(BackboneStress, DefiningPointsOfEachForm) {
  struct Case {
    std::string what;
    Backbone backbone;
    double strain;
    double expected;
  };
  const double gr = tau_max / gmax;
  std::vector<Case> cases = {
      {"elastic", elastic_backbone(gmax), 2e-3, gmax * 2e-3},
      // Matasovic & Vucetic: G/Gmax = 1 / (1 + beta) at the reference strain, any curvature.
      {"mkz at g_r", mkz_backbone(gmax, 1e-3, 1, 1), 1e-3, gmax * 1e-3 / 2},
      {"mkz at g_r, beta 0.7 s 0.8", mkz_backbone(gmax, 1e-3, 0.7, 0.8), 1e-3, gmax * 1e-3 / 1.7},
      {"mkz at -g_r, beta 1.2 s 0.55", mkz_backbone(gmax, 4e-4, 1.2, 0.55), -4e-4,
       -gmax * 4e-4 / 2.2},
      {"mkz at 10 g_r, s 0.8", mkz_backbone(gmax, 1e-3, 1, 0.8), 1e-2,
       gmax * 1e-2 / (1 + std::pow(10.0, 0.8))},
      // Bilinear at theta_tau = 1: elastic up to g_r, tau_max beyond.
      {"gqh theta 1 below g_r", gqh_backbone(gmax, tau_max, {1, 0, 1, 1, 1}), 0.4 * gr,
       0.4 * tau_max},
      {"gqh theta 1 above g_r", gqh_backbone(gmax, tau_max, {1, 0, 1, 1, 1}), 3 * gr, tau_max},
  };
  // Elsewhere the published root, at x = theta_3 (where the varying part of theta_tau is half
  // its range when theta_4 = 1) and at small and large x.
  for (const auto& [name, theta] : theta_sets) {
    for (double x : {1e-4, 0.3, theta[2], 4.0, 60.0}) {
      cases.push_back({"gqh " + name + " x " + std::to_string(x),
                       gqh_backbone(gmax, tau_max, theta), x * gr,
                       static_cast<double>(tau_max * gqh_published(theta, x))});
    }
  }
  for (const Case& c : cases) {
    EXPECT_NEAR(c.backbone.at(c.strain).stress, c.expected, 1e-13 * std::abs(c.expected)) << c.what;
  }
  EXPECT_EQ(gqh_backbone(gmax, tau_max, {0, 0, 1, 1, 1}).reference_strain, gr);
}

// The analytic tangent, dtheta_tau/dx included for GQ/H, against a central difference with the
// step 1e-5 |g| (truncation ~1e-10, rounding ~1e-11 of the secant modulus, which is up to ~x
// times the tangent); and both odd in strain, exactly.
TEST(BackboneTangent, MatchesCentralDifferenceAndIsOddInStrain) {
  for (const NamedBackbone& b : curved_backbones()) {
    for (double x : {1e-3, 0.05, 0.5, 1.0, 2.0, 7.0, 40.0}) {
      const double strain = x * b.backbone.reference_strain;
      const double h = 1e-5 * strain;
      const double difference =
          (b.backbone.at(strain + h).stress - b.backbone.at(strain - h).stress) / (2 * h);
      const StressTangent here = b.backbone.at(strain);
      const double secant = here.stress / strain;
      EXPECT_NEAR(here.tangent, difference, 1e-8 * std::abs(here.tangent) + 1e-9 * secant)
          << b.name << " x " << x;
      const StressTangent mirror = b.backbone.at(-strain);
      EXPECT_EQ(mirror.stress, -here.stress) << b.name << " x " << x;
      EXPECT_EQ(mirror.tangent, here.tangent) << b.name << " x " << x;
    }
    EXPECT_EQ(b.backbone.at(0).tangent, gmax) << b.name;
    EXPECT_EQ(b.backbone.at(0).stress, 0) << b.name;
  }
}

TEST(GqhBackbone, StressNeverAboveShearStrength) {
  for (const auto& [name, theta] : theta_sets) {
    const Backbone backbone = gqh_backbone(gmax, tau_max, theta);
    for (double x = 1e-3; x <= 100; x *= 1.01) {
      const double strain = x * backbone.reference_strain;
      EXPECT_LE(backbone.at(strain).stress, tau_max) << name << " x " << x;
      EXPECT_GE(backbone.at(-strain).stress, -tau_max) << name << " x " << x;
    }
  }
}

// Against the closed form of the hyperbola's Masing damping, at x = g_c / g_r from 1e-4, where
// xi ~ 2x / (3 pi) and the backbone's area barely exceeds its triangle, to 1e4. The same curve
// three ways: MKZ with beta 1, MKZ with beta 0.6 (the hyperbola of reference strain g_r / beta)
// and GQ/H with theta_tau = 0.
TEST(MasingLoopDamping, HyperbolaClosedFormFromTinyToHugeAmplitude) {
  struct Case {
    std::string name;
    Backbone backbone;
    double hyperbola_reference_strain;
  };
  const std::vector<Case> cases = {
      {"mkz", mkz_backbone(gmax, 1e-3, 1, 1), 1e-3},
      {"mkz beta 0.6", mkz_backbone(gmax, 1e-3, 0.6, 1), 1e-3 / 0.6},
      {"gqh theta 0", gqh_backbone(gmax, tau_max, {0, 0, 1, 1, 1}), tau_max / gmax},
  };
  for (const Case& c : cases) {
    for (int k = -16; k <= 16; ++k) {
      const double x = std::pow(10.0, k / 4.0);
      const auto expected =
          static_cast<double>(closed_form::hyperbola_masing_damping(static_cast<long double>(x)));
      const double amplitude = x * c.hyperbola_reference_strain;
      EXPECT_NEAR(masing_loop_damping(c.backbone, amplitude), expected, 1e-10 * expected)
          << c.name << " x " << x;
      EXPECT_EQ(masing_loop_damping(c.backbone, -amplitude),
                masing_loop_damping(c.backbone, amplitude));
    }
  }
  EXPECT_EQ(masing_loop_damping(elastic_backbone(gmax), 1e-2), 0);
  EXPECT_EQ(masing_loop_damping(cases[0].backbone, 0), 0);
}

// theta_tau = 1 makes GQ/H elastic-perfectly-plastic, a kink at g_r inside a panel: the
// loops' damping is (2 / pi)(1 - 1 / x) above x = 1 (area 4 tau_max (g_c - g_r) over 4 pi
// tau_max g_c / 2), none below. A kink within half a percent of a panel's end hides between its
// nodes, and the bisection cannot see it: at x = 1.0001 the triangle missed, of base 1e-4, is
// 1e-8 of the damping in all; that case is held to the absolute bound it has.
TEST(MasingLoopDamping, ElasticPerfectlyPlasticClosedFormThroughTheKink) {
  const Backbone bilinear = gqh_backbone(gmax, tau_max, {1, 0, 1, 1, 1});
  for (double x : {1.01, 1.5, 3.0, 30.0, 1000.0}) {
    const double expected = 2 / std::numbers::pi * (1 - 1 / x);
    EXPECT_NEAR(masing_loop_damping(bilinear, x * bilinear.reference_strain), expected,
                1e-10 * expected)
        << x;
  }
  EXPECT_NEAR(masing_loop_damping(bilinear, 1.0001 * bilinear.reference_strain),
              2 / std::numbers::pi * (1 - 1 / 1.0001), 1e-8);
  EXPECT_NEAR(masing_loop_damping(bilinear, 0.5 * bilinear.reference_strain), 0, 1e-15);
}

// The quadrature's weak spot is the curvature below 1: tau - G g ~ g^(1 + s) at small strain.
// Against composite Simpson in long double, 2^16 intervals in t = g / g_c (error below 1e-12).
TEST(MasingLoopDamping, CurvatureBelowOneAgainstFineSimpson) {
  const double gr = 1e-3, beta = 0.9, s = 0.6;
  const Backbone backbone = mkz_backbone(gmax, gr, beta, s);
  auto stress = [&](long double g) {
    return gmax * g / (1 + beta * std::pow(g / gr, static_cast<long double>(s)));
  };
  for (double x : {0.01, 1.0, 100.0}) {
    const long double tip = x * gr, tip_stress = stress(tip);
    constexpr int intervals = 1 << 16;
    long double sum = 0;
    for (int i = 0; i <= intervals; ++i) {
      const long double t = static_cast<long double>(i) / intervals;
      const long double weight = i == 0 || i == intervals ? 1 : (i % 2 == 1 ? 4 : 2);
      sum += weight * (stress(tip * t) - tip_stress * t);
    }
    const long double excess_area = tip * sum / (3.0L * intervals);
    const auto expected =
        static_cast<double>(4 * excess_area / (std::numbers::pi_v<long double> * tip_stress * tip));
    EXPECT_NEAR(masing_loop_damping(backbone, x * gr), expected, 1e-10 * expected) << x;
  }
}

TEST(SecantModulusRatio, OneAtZeroAndTheBackbonesAtStrain) {
  const Backbone backbone = mkz_backbone(gmax, 1e-3, 1, 0.8);
  EXPECT_EQ(secant_modulus_ratio(backbone, 0), 1);
  EXPECT_NEAR(secant_modulus_ratio(backbone, -1e-3), 0.5, 1e-15);
  EXPECT_NEAR(secant_modulus_ratio(backbone, 1e-2), 1 / (1 + std::pow(10.0, 0.8)), 1e-15);
}

}  // namespace
}  // namespace eqlin::soil
