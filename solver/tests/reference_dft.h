#pragma once

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace tavro::testing_support {

/// A complex number in long double, for reference sums.
using LongComplex = std::complex<long double>;

/// The discrete Fourier transform of one length and sign, summed directly in long double:
/// bin(x, n) = sum over k of x[k] * exp(sign * 2 pi i k n / length). The twiddle factors come
/// from a table indexed by k*n modulo the length, so every angle is below 2 pi.
class ReferenceDft {
 public:
  ReferenceDft(int length, int sign) : length_(length), twiddle_(static_cast<std::size_t>(length)) {
    for (int m = 0; m < length; ++m) {
      const long double angle = sign * 2.0L * std::numbers::pi_v<long double> * m / length;
      twiddle_[static_cast<std::size_t>(m)] = {std::cos(angle), std::sin(angle)};
    }
  }

  LongComplex bin(const std::vector<LongComplex>& x, int n) const {
    LongComplex sum;
    long long step = 0;  // k * n modulo the length
    for (const LongComplex& value : x) {
      sum += value * twiddle_[static_cast<std::size_t>(step)];
      step = (step + n) % length_;
    }
    return sum;
  }

 private:
  int length_;
  std::vector<LongComplex> twiddle_;
};

/// The bins a test compares: every bin of a short transform; of a long one, the first and last
/// few, the middle and an even spread, so that a reference sum stays cheap.
inline std::vector<int> bins_to_check(int length) {
  std::vector<int> bins;
  if (length <= 1024) {
    for (int n = 0; n < length; ++n) bins.push_back(n);
    return bins;
  }
  for (int n = 0; n < 8; ++n) bins.push_back(n);
  for (int n = length - 8; n < length; ++n) bins.push_back(n);
  for (int n = length / 2 - 4; n < length / 2 + 4; ++n) bins.push_back(n);
  for (int i = 1; i < 100; ++i)
    bins.push_back(static_cast<int>(static_cast<long long>(length) * i / 100) + i % 7);
  return bins;
}

}  // namespace tavro::testing_support
