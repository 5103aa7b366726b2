#include "eqlin/soil/hysteretic_spring.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eqlin/soil/backbone_fit.h"
#include "eqlin/soil/tests/closed_forms.h"

namespace eqlin::soil {
namespace {

constexpr double gmax = 80000;             // kPa
constexpr double reference_strain = 1e-3;  // of the hyperbola used throughout

const UnloadReload masing{};
const UnloadReload mrdf{.mrdf = true, .coefficients = {.p1 = 0.9, .p2 = 0.55, .p3 = 1.6}};

struct Sample {
  double strain, stress;
};

// Strain control: from the committed strain to `target` in `steps` equal increments, a trial
// and a commit each, the last exactly at `target`. Returns the committed points, the start
// first.
std::vector<Sample> drive(HystereticSpring& spring, double target, int steps) {
  const double start = spring.strain();
  std::vector<Sample> path = {{start, spring.stress()}};
  for (int i = 1; i <= steps; ++i) {
    const double strain = i == steps ? target : start + (target - start) * i / steps;
    spring.trial(strain);
    spring.commit();
    path.push_back({spring.strain(), spring.stress()});
  }
  return path;
}

// A symmetric cycle from +tip: down to -tip and back, `steps` increments per half cycle. The
// damping from the loop's area (the shoelace formula over the closed path) over 4 pi times the
// strain energy tau_c g_c / 2 (Jacobsen 1930).
double cycle_damping(HystereticSpring& spring, double tip, int steps) {
  std::vector<Sample> loop = drive(spring, -tip, steps);
  const std::vector<Sample> back = drive(spring, tip, steps);
  loop.insert(loop.end(), back.begin() + 1, back.end());
  double twice_area = 0;
  for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
    twice_area += loop[i].strain * loop[i + 1].stress - loop[i + 1].strain * loop[i].stress;
  }
  const double strain_energy = spring.stress() * tip / 2;
  return std::abs(twice_area) / 2 / (4 * std::numbers::pi * strain_energy);
}

double hyperbola_damping(double amplitude) {
  return static_cast<double>(closed_form::hyperbola_masing_damping(
      static_cast<long double>(amplitude / reference_strain)));
}

// The largest |d stress / d strain| between consecutive points: a jump shows as a slope far
// above gmax.
double steepest_slope(const std::vector<Sample>& path) {
  double steepest = 0;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    steepest = std::max(steepest, std::abs((path[i + 1].stress - path[i].stress) /
                                           (path[i + 1].strain - path[i].strain)));
  }
  return steepest;
}

struct SpringCase {
  std::string name;
  Backbone backbone;
  UnloadReload rule;
};

std::vector<SpringCase> spring_cases() {
  const Backbone hyperbola = mkz_backbone(gmax, reference_strain, 1, 1);
  const Backbone mkz = mkz_backbone(gmax, reference_strain, 0.8, 0.7);
  const Backbone gqh = gqh_backbone(gmax, 60, {-2, 2.8, 2, 1, 0.6});
  return {{"hyperbola masing", hyperbola, masing},
          {"hyperbola mrdf", hyperbola, mrdf},
          {"mkz masing", mkz, masing},
          {"mkz mrdf", mkz, mrdf},
          {"gqh masing", gqh, masing},
          {"gqh mrdf", gqh, mrdf}};
}

// The tips of symmetric cycles lie on the backbone, whichever way the first loading goes (tau_c
// / g_c is the backbone's secant modulus), and the path between them has no jump: no step is
// steeper than gmax, as no tangent of the backbone, of a Masing curve or of its MRDF reduction
// is.
TEST(SymmetricCycles, TipsOnTheBackboneAndNoJumps) {
  for (const SpringCase& c : spring_cases()) {
    for (double first : {1.0, -1.0}) {
      HystereticSpring spring(c.backbone, c.rule);
      spring.trial(0);  // at rest: no reversal, no direction
      spring.commit();
      const double tip = first * 2.5 * reference_strain;
      std::vector<Sample> path = drive(spring, tip, 500);
      for (int half = 1; half <= 6; ++half) {
        const double target = half % 2 == 1 ? -tip : tip;
        const std::vector<Sample> leg = drive(spring, target, 700);
        path.insert(path.end(), leg.begin() + 1, leg.end());
        const double expected = c.backbone.at(target).stress;
        EXPECT_NEAR(spring.stress(), expected, 1e-12 * std::abs(expected))
            << c.name << " first " << first << " half " << half;
        EXPECT_EQ(spring.remembered_reversals(), 0u) << c.name;
      }
      EXPECT_LE(steepest_slope(path), gmax * (1 + 1e-9)) << c.name << " first " << first;
      EXPECT_EQ(spring.max_strain(), std::abs(tip)) << c.name;
    }
  }
}

// Masing loops on the hyperbola have the closed-form damping. With 20000 increments per half
// cycle the shoelace's chords miss 5e-8 of the loop at x = 100 (as 1 / N^2), less below.
TEST(SymmetricCycles, MasingLoopDampingOfTheHyperbola) {
  for (double x : {0.1, 1.0, 10.0, 100.0}) {
    HystereticSpring spring(mkz_backbone(gmax, reference_strain, 1, 1), masing);
    const double tip = x * reference_strain;
    drive(spring, tip, 100);
    const double expected = hyperbola_damping(tip);
    EXPECT_NEAR(cycle_damping(spring, tip, 20000), expected, 1e-6 * expected) << x;
  }
}

// F = p1 - p2 (1 - G/Gmax)^p3, by hand: p1 at G/Gmax = 1, p1 - p2 as G/Gmax -> 0.
TEST(MrdfCoefficients, PhillipsHashashFactorByHand) {
  const MrdfCoefficients c{.p1 = 1, .p2 = 0.5, .p3 = 2};
  EXPECT_EQ(c.factor(1), 1);
  EXPECT_NEAR(c.factor(0.6), 1 - 0.5 * 0.16, 1e-15);
  EXPECT_NEAR(c.factor(0), 0.5, 1e-15);
  EXPECT_NEAR((MrdfCoefficients{.p1 = 0.9, .p2 = 0.6, .p3 = 0.5}.factor(0.75)), 0.9 - 0.6 * 0.5,
              1e-15);
}

// Phillips & Hashash: the loop of a symmetric cycle from the backbone has F(g_c) times the
// Masing damping.
TEST(MrdfCycles, LoopDampingIsTheFactorTimesTheMasingDamping) {
  const Backbone hyperbola = mkz_backbone(gmax, reference_strain, 1, 1);
  for (const MrdfCoefficients& coefficients :
       {MrdfCoefficients{1, 0.6, 1.5}, MrdfCoefficients{0.8, 0.5, 0.4},
        MrdfCoefficients{0.95, 0.7, 6}}) {
    for (double x : {0.3, 3.0, 30.0}) {
      HystereticSpring spring(hyperbola, {.mrdf = true, .coefficients = coefficients});
      const double tip = x * reference_strain;
      drive(spring, tip, 100);
      const double expected =
          coefficients.factor(secant_modulus_ratio(hyperbola, tip)) * hyperbola_damping(tip);
      EXPECT_NEAR(cycle_damping(spring, tip, 20000), expected, 1e-6 * expected)
          << coefficients.p1 << " " << coefficients.p2 << " " << coefficients.p3 << " x " << x;
    }
  }
}

// The chain an analysis uses: coefficients fitted to a damping curve (not of the MRDF form, so
// the fit has a misfit), then loops of the spring at the fit strains land on the target within
// that misfit and the loop's discretisation.
TEST(MrdfCycles, FittedCoefficientsPutLoopsOnTheTargetDamping) {
  const Backbone backbone = mkz_backbone(gmax, reference_strain, 1, 0.85);
  std::vector<double> strain, target;
  for (int k = 0; k <= 12; ++k) {
    const double g = 1e-6 * std::pow(10.0, k / 3.0);
    const double loss = 1 - secant_modulus_ratio(backbone, g);
    strain.push_back(g);
    target.push_back(masing_loop_damping(backbone, g) * (0.92 - 0.45 * std::pow(loss, 1.3)) *
                     (1 + 0.02 * std::cos(std::log(g / reference_strain))));
  }
  const MrdfFit fit = fit_mrdf(backbone, strain, target);
  EXPECT_GT(fit.worst_misfit, 0);
  for (std::size_t i = 4; i < strain.size(); i += 2) {
    HystereticSpring spring(backbone, {.mrdf = true, .coefficients = fit.coefficients});
    drive(spring, strain[i], 100);
    EXPECT_NEAR(cycle_damping(spring, strain[i], 20000), target[i],
                fit.worst_misfit + 1e-6 * target[i])
        << strain[i];
  }
}

// The extended rules, for Masing loops and their MRDF reduction alike: P_1 = A on the
// backbone, then B (P_2) and C (P_3) inside.
class ExtendedRules : public ::testing::TestWithParam<UnloadReload> {
 protected:
  static constexpr double a = 2 * reference_strain, b = -0.5 * reference_strain,
                          c = 1.2 * reference_strain;
  const Backbone backbone = mkz_backbone(gmax, reference_strain, 1, 0.9);

  HystereticSpring spring_through_abc() const {
    HystereticSpring spring(backbone, GetParam());
    drive(spring, a, 200);
    drive(spring, b, 200);
    drive(spring, c, 200);
    return spring;
  }

  // The curve from A toward -A, written out: Masing's 2 F((g - g_A) / 2), and with MRDF
  // F_m of it plus (1 - F_m) times the secant modulus at A.
  double first_unloading_curve(double strain) const {
    const double tau_a = backbone.at(a).stress;
    const double masing_part = 2 * backbone.at((strain - a) / 2).stress;
    if (!GetParam().mrdf) return tau_a + masing_part;
    const double reduction = GetParam().coefficients.factor(secant_modulus_ratio(backbone, a));
    return tau_a + reduction * masing_part + (1 - reduction) * tau_a / a * (strain - a);
  }
};

TEST_P(ExtendedRules, ClosedInnerLoopRejoinsTheCurveItLeft) {
  HystereticSpring spring = spring_through_abc();
  ASSERT_EQ(spring.remembered_reversals(), 2u);  // A, B; C once the strain turns
  const std::vector<Sample> closing = drive(spring, b, 400);
  EXPECT_NEAR(spring.stress(), first_unloading_curve(b), 1e-12 * gmax * reference_strain);
  const double d = -1.3 * reference_strain;
  const std::vector<Sample> beyond = drive(spring, d, 400);
  EXPECT_EQ(spring.remembered_reversals(), 1u);
  EXPECT_NEAR(spring.stress(), first_unloading_curve(d), 1e-12 * gmax * reference_strain);
  EXPECT_LE(steepest_slope(closing), gmax);
  EXPECT_LE(steepest_slope(beyond), gmax);
  EXPECT_EQ(spring.max_strain(), a);
  // The increment that closes the loop, split at B, shows no jump either.
  std::vector<Sample> across = closing;
  across.insert(across.end(), beyond.begin() + 1, beyond.end());
  EXPECT_LE(steepest_slope(across), gmax);
}

TEST_P(ExtendedRules, PassingTheLargestStrainReturnsToTheBackbone) {
  HystereticSpring spring = spring_through_abc();
  const std::vector<Sample> up = drive(spring, 1.4 * a, 600);
  EXPECT_EQ(spring.remembered_reversals(), 0u);
  EXPECT_NEAR(spring.stress(), backbone.at(1.4 * a).stress, 1e-12 * backbone.at(a).stress);
  EXPECT_EQ(spring.max_strain(), 1.4 * a);
  EXPECT_LE(steepest_slope(up), gmax);
  // And on the other side, past the mirror of the new largest strain.
  const std::vector<Sample> down = drive(spring, -1.6 * a, 900);
  EXPECT_EQ(spring.remembered_reversals(), 0u);
  EXPECT_NEAR(spring.stress(), backbone.at(-1.6 * a).stress, 1e-12 * backbone.at(a).stress);
  EXPECT_LE(steepest_slope(down), gmax);
}

// One trial that reverses and runs past earlier reversal points lands where small increments
// over the same path land: between C and B (a new curve), past B (loop closed), past -A (the
// backbone).
TEST_P(ExtendedRules, LargeReversingIncrementMatchesSmallIncrements) {
  for (double target : {0.2 * reference_strain, -reference_strain, -1.2 * a}) {
    HystereticSpring in_one = spring_through_abc();
    HystereticSpring in_many = in_one;
    const StressTangent one = in_one.trial(target);
    in_one.commit();
    drive(in_many, target, 1000);
    EXPECT_NEAR(in_one.stress(), in_many.stress(), 1e-12 * gmax * reference_strain) << target;
    EXPECT_NEAR(one.stress, in_many.stress(), 1e-12 * gmax * reference_strain) << target;
    EXPECT_EQ(in_one.remembered_reversals(), in_many.remembered_reversals()) << target;
    // And the two go on alike.
    drive(in_one, 0, 10);
    drive(in_many, 0, 10);
    EXPECT_NEAR(in_one.stress(), in_many.stress(), 1e-12 * gmax * reference_strain) << target;
  }
}

// trial() changes nothing but the trial: after trials far away in both directions (which
// reverse, close loops and reach the backbone), the spring answers as an untouched copy does.
TEST_P(ExtendedRules, TrialWithoutCommitChangesNothing) {
  HystereticSpring spring = spring_through_abc();
  drive(spring, 0.3 * reference_strain, 50);  // between B and C, on the curve from C
  const HystereticSpring untouched = spring;
  spring.trial(-3 * a);
  spring.trial(3 * a);
  EXPECT_EQ(spring.trial(spring.strain()).stress, untouched.stress());
  EXPECT_EQ(spring.remembered_reversals(), untouched.remembered_reversals());
  // Nor does a step that stays put reverse: committed, it remembers no new point, and its
  // tangent is the slope of the curve the strain is on (downward from C here).
  const double here = spring.strain(), h = 1e-6 * reference_strain;
  const StressTangent staying = spring.trial(here);
  spring.commit();
  EXPECT_EQ(spring.remembered_reversals(), untouched.remembered_reversals());
  const double slope_ahead = (staying.stress - spring.trial(here - h).stress) / h;
  EXPECT_NEAR(staying.tangent, slope_ahead, 1e-4 * staying.tangent);
  HystereticSpring copy = untouched;
  for (double target : {-0.9 * reference_strain, 0.7 * reference_strain, 2.5 * a}) {
    drive(spring, target, 300);
    drive(copy, target, 300);
    EXPECT_EQ(spring.stress(), copy.stress()) << target;
  }
  // A second commit is no new step.
  spring.trial(0);
  spring.commit();
  spring.commit();
  copy.trial(0);
  copy.commit();
  drive(spring, -a, 100);
  drive(copy, -a, 100);
  EXPECT_EQ(spring.stress(), copy.stress());
}

// The tangent trial() returns is the slope of the stresses it returns, on every kind of curve
// (central differences of two trials ahead in the direction of travel, step 1e-4 of the
// strain scale).
TEST_P(ExtendedRules, TangentIsTheSlopeOfTheTrialStress) {
  struct State {
    std::string where;
    std::vector<double> path;
    double ahead;  // strain from the last point to the one the tangent is checked at
  };
  const std::vector<State> states = {
      {"backbone", {a}, 0.3 * reference_strain},
      {"first unloading", {a}, -0.6 * reference_strain},
      {"inner reloading", {a, b}, 0.5 * reference_strain},
      {"inner unloading", {a, b, c}, -0.4 * reference_strain},
      {"after closing", {a, b, c, -reference_strain}, -0.2 * reference_strain},
  };
  for (const State& state : states) {
    HystereticSpring spring(backbone, GetParam());
    for (double point : state.path) drive(spring, point, 200);
    const double at = spring.strain() + state.ahead;
    const double h = 1e-4 * reference_strain;
    const double difference = (spring.trial(at + h).stress - spring.trial(at - h).stress) / (2 * h);
    const double tangent = spring.trial(at).tangent;
    EXPECT_NEAR(tangent, difference, 1e-6 * std::abs(tangent)) << state.where;
  }
}

// Decaying vibration on an inner curve ends in loops of 1e-16 of the strain and less, where
// the chords to the targets are differences of rounding. The tangent of such a loop's curve is
// still that of a fresh unload-reload curve, F_m gmax + (1 - F_m) S with S between 0 and gmax.
// The loops nest: up 2D from zero strain on the curve from C, then about the middle with the
// amplitude falling by 3 each half cycle, until the strain has no digit left for them.
TEST_P(ExtendedRules, VanishingLoopsKeepTheirTangent) {
  HystereticSpring spring = spring_through_abc();
  drive(spring, 0, 50);  // where the strain's digits outlast the stress's
  ASSERT_GT(std::abs(spring.stress()), 1);
  const double span = 1e-4 * reference_strain, middle = span;
  const double reduction =
      GetParam().mrdf ? GetParam().coefficients.factor(secant_modulus_ratio(backbone, a)) : 1;
  double amplitude = span, side = 1;
  for (int half = 0; middle + amplitude != middle; ++half) {  // down to the strain's last digit
    const StressTangent at = spring.trial(middle + side * amplitude);
    spring.commit();
    EXPECT_GE(at.tangent, reduction * gmax * (1 - 1e-3)) << half;
    EXPECT_LE(at.tangent, gmax * (1 + 1e-9)) << half;
    EXPECT_EQ(spring.remembered_reversals(), 4u + half) << half;  // A, B, C, then each
    amplitude /= 3, side = -side;
  }
}

INSTANTIATE_TEST_SUITE_P(MasingAndMrdf, ExtendedRules, ::testing::Values(masing, mrdf),
                         [](const auto& info) { return info.param.mrdf ? "mrdf" : "masing"; });

// Decaying vibration nests a reversal every half cycle. A spring of the smallest capacity, 4,
// forgets loops that a spring of the default capacity keeps, but never the first reversal nor
// the curve the strain is on: through the decay their stresses agree at every step. Then a
// pulse up, or down, past the largest strain runs through the bent curves that stand for the
// forgotten loops: continuously, and onto the backbone past the first reversal.
TEST(ReversalCapacity, SmallCapacityKeepsTheFirstReversalAndTheCurrentCurve) {
  for (const UnloadReload& rule : {masing, mrdf}) {
    const Backbone backbone = mkz_backbone(gmax, reference_strain, 1, 0.9);
    HystereticSpring small(backbone, rule, 4), full(backbone, rule);
    const double first = 3 * reference_strain;
    double amplitude = first;
    for (int half = 0; half < 40; ++half, amplitude *= -0.85) {
      const std::vector<Sample> a = drive(small, amplitude, 100);
      const std::vector<Sample> b = drive(full, amplitude, 100);
      for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].stress, b[i].stress) << "half cycle " << half << " step " << i;
      }
      EXPECT_LE(small.remembered_reversals(), 4u);
    }
    EXPECT_EQ(full.remembered_reversals(), 39u);
    for (double sign : {1.0, -1.0}) {
      HystereticSpring spring = small;
      const std::vector<Sample> nearly = drive(spring, sign * 0.995 * first, 4000);
      EXPECT_GT(spring.remembered_reversals(), 0u) << sign;
      EXPECT_LE(steepest_slope(nearly), gmax) << sign;
      const std::vector<Sample> past = drive(spring, sign * 1.2 * first, 400);
      EXPECT_LE(steepest_slope(past), gmax) << sign;
      EXPECT_EQ(spring.remembered_reversals(), 0u) << sign;
      EXPECT_EQ(spring.stress(), backbone.at(sign * 1.2 * first).stress) << sign;
    }
  }
}

}  // namespace
}  // namespace eqlin::soil
