#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace eqlin::time {

/// The LU factors of a symmetric tridiagonal matrix (the Thomas algorithm), kept so that one
/// factorisation solves several right-hand sides: the reciprocals of the pivots and the
/// multipliers, so that solving divides by nothing. No pivoting: the integrator's matrices are
/// diagonally dominant (mass over the step squared plus a stiffness).
class TridiagonalFactors {
 public:
  explicit TridiagonalFactors(std::size_t capacity)
      : inverse_pivot_(capacity), multiplier_(capacity), off_(capacity) {}

  /// Factors the matrix of `diagonal` and `off` (off[i] = A(i, i + 1)).
  void factor(std::span<const double> diagonal, std::span<const double> off) {
    size_ = diagonal.size();
    double inverse = 1 / diagonal[0];
    inverse_pivot_[0] = inverse;
    for (std::size_t i = 1; i < size_; ++i) {
      off_[i - 1] = off[i - 1];
      multiplier_[i] = off[i - 1] * inverse;
      inverse = 1 / (diagonal[i] - off[i - 1] * multiplier_[i]);
      inverse_pivot_[i] = inverse;
    }
  }

  /// Solves A x = b in place (b becomes x).
  void solve(std::span<double> b) const {
    b[0] *= inverse_pivot_[0];
    for (std::size_t i = 1; i < size_; ++i)
      b[i] = (b[i] - off_[i - 1] * b[i - 1]) * inverse_pivot_[i];
    for (std::size_t i = size_ - 1; i-- > 0;) b[i] -= multiplier_[i + 1] * b[i + 1];
  }

 private:
  std::size_t size_ = 0;
  std::vector<double> inverse_pivot_, multiplier_, off_;
};

}  // namespace eqlin::time
