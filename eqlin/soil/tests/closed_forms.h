#pragma once

#include <cmath>
#include <numbers>

namespace eqlin::soil::closed_form {

/// The damping of Masing loops on the hyperbola tau = gmax g / (1 + x), x = g / g_r, at the
/// amplitude x (Hardin & Drnevich 1972 curve, Masing 1926 loops):
/// (1 / pi) [4 (1 + 1/x)(1 - ln(1 + x) / x) - 2] = (4 / pi) [(1 + x) s - 1/2],
/// s = (x - ln(1 + x)) / x^2. In long double; below x = 0.1 the difference loses digits, and
/// there the series (1 + x) s - 1/2 = sum over m >= 1 of (-1)^(m+1) x^m / ((m + 1)(m + 2)) stands
/// in (40 terms: the first omitted below 1e-40).
inline long double hyperbola_masing_damping(long double x) {
  long double excess = 0;
  if (x < 0.1L) {
    long double power = 1;
    for (int m = 1; m <= 40; ++m) {
      power *= x;
      const long double term = power / ((m + 1.0L) * (m + 2.0L));
      excess += m % 2 == 1 ? term : -term;
    }
  } else {
    excess = (1 + x) * (x - std::log1p(x)) / (x * x) - 0.5L;
  }
  return 4 / std::numbers::pi_v<long double> * excess;
}

}  // namespace eqlin::soil::closed_form
