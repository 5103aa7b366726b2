#include "eqlin/soil/backbone.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

#include "eqlin/soil/backbone_stress.h"

namespace eqlin::soil {
namespace {

// Gauss-Legendre nodes and weights on [-1, 1], by Newton's iteration on the three-term
// recurrence of the Legendre polynomials (Davis & Rabinowitz 1984).
constexpr std::size_t quadrature_order = 16;
struct GaussLegendre {
  std::array<double, quadrature_order> node, weight;
};

GaussLegendre make_gauss_legendre() {
  constexpr auto n = static_cast<double>(quadrature_order);
  GaussLegendre rule{};
  for (std::size_t i = 0; i < quadrature_order; ++i) {
    double x = std::cos(std::numbers::pi * (static_cast<double>(i) + 0.75) / (n + 0.5));
    double derivative = 1;
    for (int iteration = 0; iteration < 100; ++iteration) {
      double p = 1, previous = 0;
      for (std::size_t k = 1; k <= quadrature_order; ++k) {
        const auto kd = static_cast<double>(k);
        const double next = ((2 * kd - 1) * x * p - (kd - 1) * previous) / kd;
        previous = p, p = next;
      }
      derivative = n * (x * p - previous) / (x * x - 1);
      const double step = p / derivative;
      x -= step;
      if (std::abs(step) < 1e-16) break;
    }
    rule.node[i] = x;
    rule.weight[i] = 2 / ((1 - x * x) * derivative * derivative);
  }
  return rule;
}

// The integrand of the loop's excess area in t = g / g_c, over [0, 1]:
// g_c (tau(g_c t) - tau_c t), and a panel's integral of it and of |tau| (the scale of its
// rounding).
struct PanelIntegral {
  double excess, magnitude;
};

struct SecantExcess {
  const Backbone& backbone;
  double tip_strain, tip_stress;
  // Bisections allowed in all: a kink costs some 40 levels of two panels; a curve the rule
  // cannot settle (noise above the rounding estimate, NaN) stops here instead of at 2^40.
  int bisections_left = 4000;

  PanelIntegral over(double lower, double upper) const {
    static const GaussLegendre rule = make_gauss_legendre();
    const double middle = (lower + upper) / 2, half = (upper - lower) / 2;
    PanelIntegral sum{0, 0};
    for (std::size_t i = 0; i < quadrature_order; ++i) {
      const double t = middle + half * rule.node[i];
      const double stress = backbone.at(tip_strain * t).stress;
      sum.excess += rule.weight[i] * (stress - tip_stress * t);
      sum.magnitude += rule.weight[i] * std::abs(stress);
    }
    const double scale = half * tip_strain;
    return {scale * sum.excess, scale * sum.magnitude};
  }

  // Adaptive bisection: a panel stands when its halves agree with it to the tolerance or to
  // the rounding of the difference tau - tau_c t (which the halves' sum cannot beat).
  double refined(double lower, double upper, const PanelIntegral& whole, double tolerance,
                 int depth = 40) {
    const double middle = (lower + upper) / 2;
    const PanelIntegral left = over(lower, middle), right = over(middle, upper);
    const double halves = left.excess + right.excess;
    const double rounding =
        64 * std::numeric_limits<double>::epsilon() * (left.magnitude + right.magnitude);
    if (depth == 0 || --bisections_left < 0 || !std::isfinite(halves) ||
        std::abs(halves - whole.excess) <= std::max(tolerance, rounding)) {
      return halves;
    }
    return refined(lower, middle, left, tolerance / 2, depth - 1) +
           refined(middle, upper, right, tolerance / 2, depth - 1);
  }
};

}  // namespace

StressTangent Backbone::at(double strain) const {
  return detail::backbone_stress(*this, strain);
}

Backbone elastic_backbone(double gmax) {
  return {.kind = Backbone::Kind::elastic, .gmax = gmax};
}

Backbone mkz_backbone(double gmax, double reference_strain, double beta, double curvature) {
  return {.kind = Backbone::Kind::mkz,
          .gmax = gmax,
          .reference_strain = reference_strain,
          .beta = beta,
          .curvature = curvature};
}

Backbone gqh_backbone(double gmax, double shear_strength, const std::array<double, 5>& theta) {
  return {.kind = Backbone::Kind::gqh,
          .gmax = gmax,
          .reference_strain = shear_strength / gmax,
          .shear_strength = shear_strength,
          .theta = theta};
}

double masing_loop_damping(const Backbone& backbone, double amplitude) {
  const double tip_strain = std::abs(amplitude);
  if (backbone.kind == Backbone::Kind::elastic || tip_strain == 0) return 0;
  // The damping of the Masing loop (Masing 1926) as the loop's area over 4 pi times the strain
  // energy (Jacobsen 1930): (1 / pi) (4 W / (tau_c g_c) - 2) = 4 A / (pi tau_c g_c), with
  // A = W - tau_c g_c / 2 the area between the backbone and its secant. Integrating that
  // difference rather than W keeps the digits at small amplitude, where xi -> 0 like g_c.
  SecantExcess excess{backbone, tip_strain, backbone.at(tip_strain).stress};
  // Panels [2^-(j+1), 2^-j] follow the knee of the backbone wherever it falls (g_r / g_c from
  // 1e-12 to 1), each a few half-widths from the curve's complex singularities; below 2^-40 the
  // excess is of order t^2 and adds less than 1e-24 of the whole.
  constexpr int panels = 40;
  std::array<PanelIntegral, panels + 1> first_pass{};
  first_pass[0] = excess.over(0, std::ldexp(1.0, -panels));
  double estimate = first_pass[0].excess;
  for (int j = 1; j <= panels; ++j) {
    first_pass[static_cast<std::size_t>(j)] =
        excess.over(std::ldexp(1.0, j - 1 - panels), std::ldexp(1.0, j - panels));
    estimate += first_pass[static_cast<std::size_t>(j)].excess;
  }
  // Where a panel holds a kink (GQ/H where theta_tau reaches 1), bisected until it agrees
  // with its halves to 1e-14 of the whole.
  const double tolerance = 1e-14 * std::abs(estimate);
  double area = excess.refined(0, std::ldexp(1.0, -panels), first_pass[0], tolerance);
  for (int j = 1; j <= panels; ++j) {
    area += excess.refined(std::ldexp(1.0, j - 1 - panels), std::ldexp(1.0, j - panels),
                           first_pass[static_cast<std::size_t>(j)], tolerance);
  }
  return 4 * area / (std::numbers::pi * excess.tip_stress * tip_strain);
}

double secant_modulus_ratio(const Backbone& backbone, double strain) {
  if (strain == 0) return 1;
  return backbone.at(strain).stress / (backbone.gmax * strain);
}

}  // namespace eqlin::soil
