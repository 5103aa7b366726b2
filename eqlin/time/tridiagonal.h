#pragma once

#include <cstddef>
#include <span>

namespace eqlin::time {

/// Solves the symmetric tridiagonal system A x = b in place (b becomes x) by the Thomas
/// algorithm, A given by its diagonal and its off-diagonal (off[i] = A(i, i + 1)); `scratch`
/// holds as many values as the diagonal. No pivoting: the integrator's matrices are
/// diagonally dominant (mass over the step squared plus a stiffness).
inline void solve_tridiagonal(std::span<const double> diagonal, std::span<const double> off,
                              std::span<double> b, std::span<double> scratch) {
  const std::size_t n = diagonal.size();
  double pivot = diagonal[0];
  b[0] /= pivot;
  for (std::size_t i = 1; i < n; ++i) {
    scratch[i] = off[i - 1] / pivot;
    pivot = diagonal[i] - off[i - 1] * scratch[i];
    b[i] = (b[i] - off[i - 1] * b[i - 1]) / pivot;
  }
  for (std::size_t i = n - 1; i-- > 0;) b[i] -= scratch[i + 1] * b[i + 1];
}

}  // namespace eqlin::time
