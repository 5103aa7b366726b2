#include "eqlin/masing_damping.h"

#include <cmath>
#include <numbers>

namespace eqlin {

double masing_damping_pct(double strain_pct, double reference_strain_pct, double curvature) {
  if (strain_pct <= 0) return 0;
  // In x = strain / reference strain, the loops of curvature 1 have the damping
  // (100 / pi) 4 ((1 + x) s - 1/2), s = (x - ln(1 + x)) / x^2 = 1/2 - x/3 + x^2/4 - ...
  // Below x = 1e-3 both differences lose their digits to cancellation; there the series of
  // t = s - 1/2 stands in, its first omitted term below 1e-21, and (1 + x) s - 1/2 = t + x s.
  const double x = strain_pct / reference_strain_pct;
  double excess = 0;  // (1 + x) s - 1/2
  if (x < 1e-3) {
    double t = 0, power = -x;
    for (int k = 3; k <= 9; ++k, power *= -x) t += power / k;
    excess = t + x * (0.5 + t);
  } else {
    excess = (1 + x) * (x - std::log1p(x)) / (x * x) - 0.5;
  }
  const double ma1 = 100 / std::numbers::pi * 4 * excess;
  const double a = curvature;
  const double c1 = -1.1143 * a * a + 1.8618 * a + 0.2523;
  const double c2 = 0.0805 * a * a - 0.0710 * a - 0.0095;
  const double c3 = -0.0005 * a * a + 0.0002 * a + 0.0003;
  return c1 * ma1 + c2 * ma1 * ma1 + c3 * ma1 * ma1 * ma1;
}

double masing_scaling(double cycles) {
  return 0.6329 - 0.0057 * std::log(cycles);
}

}  // namespace eqlin
