#pragma once

#include <array>

namespace eqlin::soil {

/// A stress and the slope of the stress-strain curve there.
struct StressTangent {
  double stress;   // kPa
  double tangent;  // kPa per unit strain
};

/// The stress of a soil loaded monotonically from rest, as an odd function of the shear strain
/// (a fraction, not percent).
struct Backbone {
  enum class Kind { elastic, mkz, gqh };
  Kind kind = Kind::elastic;
  double gmax = 0;  // kPa
  double reference_strain =
      0;                      // mkz: the strain where G/Gmax = 1 / (1 + beta); gqh: tau_max / gmax
  double beta = 1;            // mkz
  double curvature = 1;       // mkz: the exponent s
  double shear_strength = 0;  // gqh: tau_max, kPa
  std::array<double, 5> theta{};  // gqh: theta_1 .. theta_5

  StressTangent at(double strain) const;
};

/// tau = gmax * strain.
Backbone elastic_backbone(double gmax);

/// Matasovic & Vucetic (1993), the modified Kondner-Zelasko form:
/// tau = gmax g / (1 + beta (|g| / reference_strain)^curvature).
Backbone mkz_backbone(double gmax, double reference_strain, double beta, double curvature);

/// Groholski, Hashash, Kim, Musgrove, Harmon & Stewart (2016), the general quadratic/hyperbolic
/// form, with x = |g| / g_r, g_r = shear_strength / gmax:
/// tau / tau_max = (1 + x - sqrt((1 + x)^2 - 4 theta_tau x)) / (2 theta_tau),
/// theta_tau = theta_1 + theta_2 theta_4 x^theta_5 / (theta_3^theta_5 + theta_4 x^theta_5).
Backbone gqh_backbone(double gmax, double shear_strength, const std::array<double, 5>& theta);

/// The damping ratio (a fraction) of a closed Masing loop of strain amplitude `amplitude` on
/// this backbone: (1 / pi) (4 W / (tau_c g_c) - 2), W the area under the backbone up to g_c.
/// 0 at zero amplitude and for the elastic backbone.
double masing_loop_damping(const Backbone& backbone, double amplitude);

/// The secant modulus ratio G / Gmax at `strain` on the backbone (1 at zero strain).
double secant_modulus_ratio(const Backbone& backbone, double strain);

}  // namespace eqlin::soil
