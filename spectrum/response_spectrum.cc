#include "spectrum/response_spectrum.h"

#include <numbers>

#include "records/oscillator.h"

namespace spectrum {

// The oscillator is the records library's, shared with eqlin.
using records::oscillator_steps;
using records::peak_displacement;

double spectrum_steps(std::size_t samples, double dt, double period_step, std::int64_t count) {
  double steps = 0;
  for (std::int64_t k = 1; k <= count; ++k)
    steps += oscillator_steps(samples, dt, static_cast<double>(k) * period_step);
  return steps;
}

std::vector<SpectrumPoint> response_spectrum(std::span<const double> acceleration_g, double dt,
                                             double period_step, std::int64_t count, double zeta) {
  std::vector<double> acceleration(acceleration_g.begin(), acceleration_g.end());
  for (double& a : acceleration) a *= gravity;

  std::vector<SpectrumPoint> points;
  points.reserve(static_cast<std::size_t>(count));
  for (std::int64_t k = 1; k <= count; ++k) {
    // From the index, so that rounding does not pile up over the steps.
    const double period = static_cast<double>(k) * period_step;
    const double omega = 2 * std::numbers::pi / period;
    const double sd = peak_displacement(acceleration, dt, period, zeta);
    points.push_back({period, sd, omega * sd, omega * omega * sd / gravity});
  }
  return points;
}

}  // namespace spectrum
