#include "eqlin/time/shear_column.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace eqlin::time {

namespace {

// The number of eigenvalues of the symmetric tridiagonal (diagonal d, off-diagonal e) below x.
std::size_t eigenvalues_below(const std::vector<double>& d, const std::vector<double>& e,
                              double x) {
  std::size_t count = 0;
  double q = d[0] - x;
  if (q < 0) ++count;
  for (std::size_t i = 1; i < d.size(); ++i) {
    if (q == 0) q = 1e-300;
    q = d[i] - x - e[i - 1] * e[i - 1] / q;
    if (q < 0) ++count;
  }
  return count;
}

}  // namespace

double first_mode_hz(const ShearColumnModel& model) {
  const std::size_t n = model.elements.size();  // the free nodes: all but the base
  std::vector<double> mass(n, 0.0), stiffness(n, 0.0), diagonal(n), off(n > 0 ? n - 1 : 0);
  for (std::size_t i = 0; i < n; ++i) {
    const ShearElement& e = model.elements[i];
    const double half_mass = e.density * e.thickness / 2;
    stiffness[i] = e.backbone.gmax / e.thickness;
    mass[i] += half_mass;
    if (i + 1 < n) mass[i + 1] += half_mass;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const double k = stiffness[i] + (i > 0 ? stiffness[i - 1] : 0.0);
    diagonal[i] = k / mass[i];
    if (i + 1 < n) off[i] = -stiffness[i] / std::sqrt(mass[i] * mass[i + 1]);
  }
  double low = 0, high = 0;
  for (std::size_t i = 0; i < n; ++i)
    high = std::max(high, diagonal[i] + (i > 0 ? std::abs(off[i - 1]) : 0.0) +
                              (i + 1 < n ? std::abs(off[i]) : 0.0));
  for (int k = 0; k < 200 && high - low > 1e-14 * high; ++k) {
    const double middle = (low + high) / 2;
    (eigenvalues_below(diagonal, off, middle) >= 1 ? high : low) = middle;
  }
  return std::sqrt((low + high) / 2) / (2 * std::numbers::pi);
}

RayleighCoefficients rayleigh_coefficients(double damping, double low_hz, double high_hz) {
  const double w1 = 2 * std::numbers::pi * low_hz, w2 = 2 * std::numbers::pi * high_hz;
  return {2 * damping * w1 * w2 / (w1 + w2), 2 * damping / (w1 + w2)};
}

}  // namespace eqlin::time
