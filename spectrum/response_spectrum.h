#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "records/gravity.h"

namespace spectrum {

inline constexpr double gravity = records::standard_gravity;  // m/s^2 in one g

struct SpectrumPoint {
  double period;  // s
  double sd;      // peak relative displacement, m
  double psv;     // pseudo-velocity omega * SD, m/s
  double psa;     // pseudo-acceleration omega^2 * SD, g
};

/// The oscillator steps that response_spectrum takes, to keep a run within a bound.
double spectrum_steps(std::size_t samples, double dt, double period_step, std::int64_t count);

/// The spectrum of a ground acceleration given in g, every `dt` seconds, for the periods
/// k * `period_step`, k = 1 .. `count`, and the damping ratio `zeta`.
std::vector<SpectrumPoint> response_spectrum(std::span<const double> acceleration_g, double dt,
                                             double period_step, std::int64_t count, double zeta);

}  // namespace spectrum
