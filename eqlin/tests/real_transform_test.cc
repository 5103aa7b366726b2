#include "eqlin/real_transform.h"

#include <cmath>
#include <complex>
#include <numbers>

#include <gtest/gtest.h>

namespace eqlin {
namespace {

// Against the sums written out in long double.
TEST(RealTransform, ForwardAndInverseAreTheDiscreteSums) {
  for (std::size_t length : {2u, 8u, 96u, 4096u}) {
    RealTransform transform(length);
    std::vector<double> x(length);
    for (std::size_t k = 0; k < length; ++k)
      x[k] = std::sin(0.37 * static_cast<double>(k * k % 101)) - 0.2;
    std::copy(x.begin(), x.end(), transform.samples().begin());
    transform.forward();
    const std::vector<std::complex<double>> spectrum(transform.spectrum().begin(),
                                                     transform.spectrum().end());
    long double worst = 0;
    for (std::size_t j = 0; j <= length / 2; ++j) {
      std::complex<long double> sum = 0;
      for (std::size_t k = 0; k < length; ++k)
        sum += static_cast<long double>(x[k]) *
               std::polar(1.0L, -2 * std::numbers::pi_v<long double> *
                                    static_cast<long double>(j * k % length) / length);
      worst = std::max(worst, std::abs(sum - std::complex<long double>(spectrum[j])));
    }
    EXPECT_LT(worst, 1e-12L * length) << length;

    // Back again: the inverse is unscaled, and ignores the imaginary parts of the end bins.
    transform.spectrum()[0] += std::complex<double>(0, 5);
    transform.spectrum()[length / 2] += std::complex<double>(0, 7);
    transform.inverse();
    double back = 0;
    for (std::size_t k = 0; k < length; ++k)
      back = std::max(back, std::abs(transform.samples()[k] / static_cast<double>(length) - x[k]));
    EXPECT_LT(back, 1e-14 * length) << length;
  }
}

}  // namespace
}  // namespace eqlin
