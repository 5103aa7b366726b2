#include "eqlin/soil/hysteretic_spring.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "eqlin/soil/backbone_stress.h"

namespace eqlin::soil {

double MrdfCoefficients::factor(double secant_modulus_ratio) const {
  // Phillips & Hashash (2009): the reduction factor of the Masing damping.
  return p1 - p2 * std::pow(1 - secant_modulus_ratio, p3);
}

HystereticSpring::HystereticSpring(const Backbone& backbone, const UnloadReload& rule,
                                   std::size_t capacity)
    : backbone_(backbone),
      rule_(rule),
      capacity_(std::max(capacity, minimum_capacity)),
      curves_(capacity_ + 2) {
  curves_[0] = {.strain = 0,
                .stress = 0,
                .end_strain = 0,
                .intercept = 0,
                .masing_scale = 1,
                .argument_scale = 1,
                .linear_slope = 0};
}

HystereticSpring::Curve HystereticSpring::reversal_curve(std::size_t depth) const {
  // Masing (1926): the unload-reload curve is the backbone scaled by 2 about the reversal point.
  Curve curve{.strain = strain_,
              .stress = stress_,
              .end_strain = 0,
              .intercept = stress_,
              .masing_scale = 2,
              .argument_scale = 0.5,
              .linear_slope = 0};
  if (depth == 0) {
    // The first reversal, from the backbone: the curve aims at the mirror point.
    curve.end_strain = -strain_;
    if (rule_.mrdf) {
      // Phillips & Hashash (2009): F_m (Masing) + (1 - F_m) G_sec (g - g_1), G_sec the secant
      // modulus at the largest strain, which is this point's; F_m holds until the backbone is
      // reached again.
      const double secant = stress_ / strain_;
      const double reduction = rule_.coefficients.factor(secant / backbone_.gmax);
      curve.masing_scale = 2 * reduction;
      curve.linear_slope = (1 - reduction) * secant;
    }
    return curve;
  }
  // An inner reversal, aiming at the reversal point P_depth the current curve started from.
  // Phillips & Hashash's reduction about this point: F_m times the Masing curve plus c (g -
  // g_k), and 1 - F_m times the secant S to the target. c takes the Masing part through the
  // target: 0 for Masing curves (a Masing curve from a point of another passes through that
  // one's origin), not for reduced ones nor where a forgotten loop bent the curve. Either way
  // the loop closes on the target without a jump.
  const Curve& target = curves_[depth];
  curve.end_strain = target.strain;
  curve.masing_scale = target.masing_scale;  // 2 F_m, set at P_1
  // A pure Masing curve (scale 2, no slope) needs none of it.
  if (target.masing_scale == 2 && target.linear_slope == 0) return curve;
  const double reduction = target.masing_scale / 2;
  const double span = target.strain - strain_;
  const double rise = target.stress - stress_;
  // A loop whose elastic stress range is below 1e-10 of the stresses there (decaying
  // vibration comes to them) leaves the rise and the miss to rounding, S and c noise that
  // could make the tangent negative: their limits as the loop shrinks stand in, the slope of
  // the curve here for S and 0 for c.
  constexpr double resolvable = 1e6 * std::numeric_limits<double>::epsilon();
  if (std::abs(span) * backbone_.gmax <=
      resolvable * (std::abs(target.stress) + std::abs(stress_))) {
    const double offset = strain_ - target.strain;
    const double slope_here =
        target.masing_scale * target.argument_scale *
            detail::backbone_stress(backbone_, target.argument_scale * offset).tangent +
        target.linear_slope;
    curve.linear_slope = (1 - reduction) * slope_here;
    return curve;
  }
  const double masing_miss = (rise - 2 * backbone_.at(span / 2).stress) / span;
  curve.linear_slope = reduction * masing_miss + (1 - reduction) * rise / span;
  return curve;
}

StressTangent HystereticSpring::trial(double strain) {
  const double move = strain - strain_;
  int direction = direction_;
  std::size_t depth = depth_;
  if (direction * move < 0) {
    // A reversal at the committed point, put above the committed stack: trial leaves the stack.
    curves_[depth + 1] = reversal_curve(depth);
    ++depth;
    direction = -direction;
  } else if (direction == 0) {
    direction = (move > 0) - (move < 0);
  }
  // The extended Masing rules (Pyke 1979; Vucetic 1990): a curve that reaches its target hands
  // over: P_1's (at the mirror point) to the backbone, an inner one (at the point its loop
  // started from) to the curve that led there, two levels down.
  while (depth > 0 && direction * (strain - curves_[depth].end_strain) >= 0) {
    depth = depth >= 2 ? depth - 2 : 0;
  }
  const Curve& curve = curves_[depth];
  const double offset = strain - curve.strain;
  const StressTangent masing = detail::backbone_stress(backbone_, curve.argument_scale * offset);
  trial_strain_ = strain;
  trial_stress_ =
      curve.intercept + curve.masing_scale * masing.stress + curve.linear_slope * offset;
  trial_depth_ = depth;
  trial_direction_ = direction;
  has_trial_ = true;
  return {trial_stress_,
          curve.masing_scale * curve.argument_scale * masing.tangent + curve.linear_slope};
}

void HystereticSpring::commit() {
  if (!has_trial_) return;
  has_trial_ = false;  // a second commit would forget another loop
  strain_ = trial_strain_;
  stress_ = trial_stress_;
  direction_ = trial_direction_;
  depth_ = trial_depth_;
  if (depth_ > capacity_) forget_oldest_inner_loop();
  max_strain_ = std::max(max_strain_, std::abs(strain_));
}

double HystereticSpring::stress_on(const Curve& curve, double strain) const {
  const double offset = strain - curve.strain;
  return curve.intercept + curve.masing_scale * backbone_.at(curve.argument_scale * offset).stress +
         curve.linear_slope * offset;
}

void HystereticSpring::forget_oldest_inner_loop() {
  // Decaying vibration nests a new reversal every half cycle, so the stack fills with loops
  // inside loops. The one forgotten, P_2 and P_3, is the outermost above the first reversal:
  // the strain must travel back past all the others to reach it, the least likely of all, and
  // P_1 (the largest strain, where the backbone resumes) stays.
  std::copy(curves_.begin() + 4, curves_.begin() + static_cast<std::ptrdiff_t>(depth_) + 1,
            curves_.begin() + 2);
  depth_ -= 2;
  // Two curves lose the points they led to. P_4's ran to P_3 and now runs on to P_1: extended
  // as it is, a Masing curve from a small reversal climbs far above the backbone on the way.
  // P_1's is now entered at P_4, which it misses (P_4 lay on P_3's curve). Each gains the
  // linear term that keeps one end (P_5, where the strain enters P_4's; the mirror point,
  // where P_1's meets the backbone) and takes the other end through the point it must reach
  // (P_1; P_4): the stress stays continuous on every path, with a kink where a bent curve is
  // entered. Neither is the curve the strain is on (the stack is 5 deep at least).
  Curve& first = curves_[1];
  Curve& second = curves_[2];
  const Curve& third = curves_[3];
  auto bend = [this](Curve& curve, double kept_strain, double through_strain,
                     double through_stress) {
    const double slope =
        (through_stress - stress_on(curve, through_strain)) / (through_strain - kept_strain);
    curve.linear_slope += slope;
    curve.intercept -= slope * (kept_strain - curve.strain);
  };
  bend(second, third.strain, first.strain, first.stress);
  second.end_strain = first.strain;
  bend(first, first.end_strain, second.strain, second.stress);
}

}  // namespace eqlin::soil
