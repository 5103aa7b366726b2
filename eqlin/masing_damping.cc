#include "eqlin/masing_damping.h"

#include <cmath>
#include <numbers>

namespace eqlin {

double masing_damping_pct(double strain_pct, double reference_strain_pct, double curvature) {
  if (strain_pct <= 0) return 0;
  const double g = strain_pct, r = reference_strain_pct, a = curvature;
  const double ma1 =
      100 / std::numbers::pi * (4 * (g - r * std::log((g + r) / r)) / (g * g / (g + r)) - 2);
  const double c1 = -1.1143 * a * a + 1.8618 * a + 0.2523;
  const double c2 = 0.0805 * a * a - 0.0710 * a - 0.0095;
  const double c3 = -0.0005 * a * a + 0.0002 * a + 0.0003;
  return c1 * ma1 + c2 * ma1 * ma1 + c3 * ma1 * ma1 * ma1;
}

double masing_scaling(double cycles) {
  return 0.6329 - 0.0057 * std::log(cycles);
}

}  // namespace eqlin
