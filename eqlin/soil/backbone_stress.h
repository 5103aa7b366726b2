#pragma once

// The backbones' stress and tangent, inline: Backbone::at is these, and the spring's trial()
// calls them directly so that its hot loop has no call to make.

#include <algorithm>
#include <cmath>

#include "eqlin/soil/backbone.h"

namespace eqlin::soil::detail {

// Matasovic & Vucetic (1993): tau = gmax g / (1 + beta x^s), x = |g| / g_r.
inline StressTangent mkz_stress(const Backbone& backbone, double strain) {
  const double magnitude = std::abs(strain);
  if (backbone.curvature == 1) {
    // The hyperbola as gmax g g_r / (g_r + beta |g|): one division and no pow on the hot path.
    const double modulus_ratio =
        backbone.reference_strain / (backbone.reference_strain + backbone.beta * magnitude);
    return {backbone.gmax * modulus_ratio * strain, backbone.gmax * modulus_ratio * modulus_ratio};
  }
  const double power = std::pow(magnitude / backbone.reference_strain, backbone.curvature);
  const double modulus_ratio = 1 / (1 + backbone.beta * power);
  // d/dg [g / (1 + beta u)] with g du/dg = s u: (1 + beta (1 - s) u) / (1 + beta u)^2.
  return {backbone.gmax * modulus_ratio * strain,
          backbone.gmax * (1 + backbone.beta * (1 - backbone.curvature) * power) * modulus_ratio *
              modulus_ratio};
}

// Groholski et al. (2016): y = tau / tau_max is the smaller root of
// theta_tau y^2 - (1 + x) y + x = 0, x = |g| / g_r.
inline StressTangent gqh_stress(const Backbone& backbone, double strain) {
  const auto& theta = backbone.theta;
  const double magnitude = std::abs(strain);
  const double x = magnitude / backbone.reference_strain;
  // theta_4 x^theta_5 / (theta_3^theta_5 + theta_4 x^theta_5) = z / (1 + z) with
  // z = theta_4 (x / theta_3)^theta_5: one pow, none at theta_5 = 1.
  const double scaled = magnitude / (backbone.reference_strain * theta[2]);
  const double z = theta[3] * (theta[4] == 1 ? scaled : std::pow(scaled, theta[4]));
  const double inverse = 1 / (1 + z);
  const double fraction = z * inverse;
  double theta_tau = theta[0] + theta[1] * fraction;
  double x_dtheta_dx = theta[1] * theta[4] * fraction * inverse;
  // Above 1 the root would exceed tau_max at large strain (Groholski et al. bound theta_tau by 1).
  if (theta_tau > 1) theta_tau = 1, x_dtheta_dx = 0;
  // (1 + x)^2 - 4 theta x written as (1 - x)^2 + 4 (1 - theta) x: both terms >= 0, no
  // cancellation; and the root rationalised, 2x / (1 + x + S), none at small x either.
  const double root = std::sqrt((1 - x) * (1 - x) + 4 * (1 - theta_tau) * x);
  const double denominator = 1 + x + root;
  // S = 0 only at x = 1 with theta_tau = 1, the corner of the bilinear limit: there the mean
  // of its slopes 1 and 0. At most 1, as the smaller root is for theta_tau <= 1: 2x / (2x) may
  // round an ulp above.
  if (!(root > 0)) {
    return {std::copysign(backbone.shear_strength * std::min(2 * x / denominator, 1.0), strain),
            backbone.gmax / 2};
  }
  const double reciprocal = 1 / (denominator * root);  // one division for y and its slope
  const double y = std::min(2 * x * root * reciprocal, 1.0);
  // 1 - y = (1 - x + S) / (1 + x + S); above x = 1, 1 - x + S = 4 (1 - theta) x / (S + x - 1),
  // which keeps the digits of the small tangent near tau_max.
  const double excess = x <= 1 ? 1 - x + root : 4 * (1 - theta_tau) * x / (root + x - 1);
  // Differentiating the quadratic: y' S = 1 - y + theta' y^2, and theta' y^2 = (x theta') y (y/x)
  // with y / x = 2 / (1 + x + S), finite at x = 0.
  const double slope = (excess + 2 * x_dtheta_dx * y) * reciprocal;
  return {std::copysign(backbone.shear_strength * y, strain), backbone.gmax * slope};
}

inline StressTangent backbone_stress(const Backbone& backbone, double strain) {
  switch (backbone.kind) {
    case Backbone::Kind::mkz:
      return mkz_stress(backbone, strain);
    case Backbone::Kind::gqh:
      return gqh_stress(backbone, strain);
    case Backbone::Kind::elastic:
      break;
  }
  return {backbone.gmax * strain, backbone.gmax};
}

}  // namespace eqlin::soil::detail
