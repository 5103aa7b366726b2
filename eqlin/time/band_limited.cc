#include "eqlin/time/band_limited.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace eqlin::time {

namespace {

// Lengths and counts beyond this are refused before they become integers: far beyond any
// memory, and exact in a double.
constexpr double largest_count = 0x1p52;

}  // namespace

std::size_t steps_per_sample(double dt, double time_step) {
  const double steps = std::ceil(dt / time_step * (1 - 1e-9));
  if (!(steps <= largest_count))
    throw std::length_error("steps_per_sample: an interval of " + std::to_string(dt) +
                            " s in steps of at most " + std::to_string(time_step) +
                            " s is too many steps");
  return static_cast<std::size_t>(std::max(1.0, steps));
}

std::size_t smooth_length(std::size_t minimum) {
  // A 2-3-5 length lies within 25 % above any minimum, so the search ends before this bound.
  if (static_cast<double>(minimum) > largest_count)
    throw std::length_error("smooth_length: " + std::to_string(minimum) + " is too long");
  for (std::size_t n = std::max<std::size_t>(minimum, 1);; ++n) {
    std::size_t rest = n;
    for (std::size_t p : {2, 3, 5})
      while (rest % p == 0) rest /= p;
    if (rest == 1) return n;
  }
}

std::size_t padded_length(std::size_t samples, double dt, double padding_s) {
  const double padding = std::ceil(padding_s / dt);
  if (!(padding >= 0 && padding + static_cast<double>(samples) <= largest_count))
    throw std::length_error("padded_length: " + std::to_string(padding_s) + " s of zeros at " +
                            std::to_string(dt) + " s is too many samples");
  return smooth_length(samples + static_cast<std::size_t>(padding));
}

std::vector<double> resample_band_limited(std::span<const double> samples, double dt,
                                          std::size_t factor, double padding_s) {
  if (factor == 1 || samples.size() < 2) return {samples.begin(), samples.end()};
  RealTransform padded(padded_length(samples.size(), dt, padding_s),
                       RealTransform::Directions::forward_only);
  return resample_band_limited(samples, factor, padded);
}

std::vector<double> resample_band_limited(std::span<const double> samples, std::size_t factor,
                                          RealTransform& padded) {
  const std::size_t count = samples.size();
  if (factor == 1 || count < 2) return {samples.begin(), samples.end()};
  const std::size_t length = padded.length();
  std::fill(padded.samples().begin(), padded.samples().end(), 0.0);
  std::copy(samples.begin(), samples.end(), padded.samples().begin());
  padded.forward();

  RealTransform fine(length * factor, RealTransform::Directions::inverse_only);
  const auto bins = padded.spectrum();
  auto fine_bins = fine.spectrum();
  std::fill(fine_bins.begin(), fine_bins.end(), std::complex<double>());
  std::copy(bins.begin(), bins.end(), fine_bins.begin());
  if (length % 2 == 0) fine_bins[length / 2] *= 0.5;
  fine.inverse();

  const std::size_t kept = (count - 1) * factor + 1;
  std::vector<double> result(fine.samples().begin(),
                             fine.samples().begin() + static_cast<std::ptrdiff_t>(kept));
  const double scale = 1.0 / static_cast<double>(length);
  for (double& value : result) value *= scale;
  return result;
}

}  // namespace eqlin::time
