#include "eqlin/konno_ohmachi.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace eqlin {

std::vector<double> konno_ohmachi(std::span<const double> amplitude, double frequency_step,
                                  std::span<const double> centres, double bandwidth) {
  constexpr double reach = 10 * std::numbers::pi;  // the window is below 1e-6 beyond
  const double span_factor = std::pow(10.0, reach / bandwidth);
  std::vector<double> smoothed(centres.size(), 0.0);
  const std::size_t last = amplitude.size() - 1;
  for (std::size_t c = 0; c < centres.size(); ++c) {
    const double fc = centres[c];
    const auto first_bin = std::max<std::size_t>(
        1, static_cast<std::size_t>(std::ceil(fc / span_factor / frequency_step)));
    const auto last_bin = std::min<std::size_t>(
        last, static_cast<std::size_t>(std::floor(fc * span_factor / frequency_step)));
    double weighted = 0, weights = 0;
    for (std::size_t k = first_bin; k <= last_bin; ++k) {
      const double x = bandwidth * std::log10(static_cast<double>(k) * frequency_step / fc);
      double w = 1;
      if (std::abs(x) > 1e-6) {
        const double sinc = std::sin(x) / x;
        w = sinc * sinc * sinc * sinc;
      }
      weighted += w * amplitude[k];
      weights += w;
    }
    smoothed[c] = weights > 0 ? weighted / weights : 0.0;
  }
  return smoothed;
}

std::vector<double> log_spaced(double low, double high, std::size_t count) {
  std::vector<double> values(count);
  for (std::size_t k = 0; k < count; ++k)
    values[k] =
        count == 1
            ? low
            : low * std::pow(high / low, static_cast<double>(k) / static_cast<double>(count - 1));
  return values;
}

}  // namespace eqlin
