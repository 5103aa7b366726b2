#include "eqlin/konno_ohmachi.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace eqlin {

std::vector<std::vector<double>> konno_ohmachi(std::span<const std::span<const double>> amplitudes,
                                               double frequency_step,
                                               std::span<const double> centres, double bandwidth) {
  constexpr double reach = 10 * std::numbers::pi;  // the window is below 1e-6 beyond
  const double span_factor = std::pow(10.0, reach / bandwidth);
  std::vector<std::vector<double>> smoothed(amplitudes.size(),
                                            std::vector<double>(centres.size(), 0.0));
  if (amplitudes.empty()) return smoothed;
  const std::size_t last = amplitudes.front().size() - 1;
  std::vector<double> log_frequency(last + 1, 0.0);
  for (std::size_t k = 1; k <= last; ++k)
    log_frequency[k] = std::log10(static_cast<double>(k) * frequency_step);
  std::vector<double> weighted(amplitudes.size());
  for (std::size_t c = 0; c < centres.size(); ++c) {
    const double fc = centres[c], log_fc = std::log10(fc);
    // The window's ends bounded as doubles before they become bins: a quotient beyond the
    // spectrum (or beyond any integer) is undefined as a conversion.
    const auto bound = [&](double bin) {
      return bin >= 0 ? static_cast<std::size_t>(std::min(bin, static_cast<double>(last + 1))) : 0;
    };
    const std::size_t first_bin =
        std::max<std::size_t>(1, bound(std::ceil(fc / span_factor / frequency_step)));
    const std::size_t last_bin =
        std::min(last, bound(std::floor(fc * span_factor / frequency_step)));
    std::fill(weighted.begin(), weighted.end(), 0.0);
    double weights = 0;
    for (std::size_t k = first_bin; k <= last_bin; ++k) {
      const double x = bandwidth * (log_frequency[k] - log_fc);
      double w = 1;
      if (std::abs(x) > 1e-6) {
        const double sinc = std::sin(x) / x;
        w = sinc * sinc * sinc * sinc;
      }
      for (std::size_t s = 0; s < amplitudes.size(); ++s) weighted[s] += w * amplitudes[s][k];
      weights += w;
    }
    for (std::size_t s = 0; s < amplitudes.size(); ++s)
      smoothed[s][c] = weights > 0 ? weighted[s] / weights : 0.0;
  }
  return smoothed;
}

std::vector<double> konno_ohmachi(std::span<const double> amplitude, double frequency_step,
                                  std::span<const double> centres, double bandwidth) {
  const std::span<const double> one[] = {amplitude};
  return std::move(konno_ohmachi(one, frequency_step, centres, bandwidth).front());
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
