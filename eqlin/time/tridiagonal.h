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

  /// Factors the matrix of `size` rows whose diagonal is diagonal(i) and whose off-diagonal is
  /// off(i) = A(i, i + 1): the entries are formed as the sweep needs them.
  template <typename Diagonal, typename Off>
  void factor(std::size_t size, Diagonal&& diagonal, Off&& off) {
    size_ = size;
    double inverse = 1 / diagonal(0);
    inverse_pivot_[0] = inverse;
    for (std::size_t i = 1; i < size_; ++i) {
      const double upper = off(i - 1);
      off_[i - 1] = upper;
      multiplier_[i] = upper * inverse;
      inverse = 1 / (diagonal(i) - upper * multiplier_[i]);
      inverse_pivot_[i] = inverse;
    }
  }

  /// Solves A d = b (b is overwritten) and adds d to `x`.
  void solve_and_add(std::span<double> b, std::span<double> x) const {
    b[0] *= inverse_pivot_[0];
    for (std::size_t i = 1; i < size_; ++i)
      b[i] = (b[i] - off_[i - 1] * b[i - 1]) * inverse_pivot_[i];
    x[size_ - 1] += b[size_ - 1];
    for (std::size_t i = size_ - 1; i-- > 0;) {
      b[i] -= multiplier_[i + 1] * b[i + 1];
      x[i] += b[i];
    }
  }

 private:
  std::size_t size_ = 0;
  std::vector<double> inverse_pivot_, multiplier_, off_;
};

}  // namespace eqlin::time
