#pragma once

#include <cstddef>
#include <span>

namespace records {

/// One step of the exact solution of  x'' + 2 zeta omega x' + omega^2 x = -a(t)  when the
/// ground acceleration a varies linearly within the step (Nigam and Jennings):
///   x1 = a11 x0 + a12 v0 + b11 a0 + b12 a1
///   v1 = a21 x0 + a22 v0 + b21 a0 + b22 a1
/// x is the displacement relative to the ground, v its velocity; 0 <= zeta < 1.
struct Recurrence {
  double a11, a12, a21, a22;
  double b11, b12, b21, b22;
};

Recurrence nigam_jennings(double omega, double zeta, double dt);

struct OscillatorState {
  double x = 0;
  double v = 0;
};

inline OscillatorState advance(const Recurrence& r, OscillatorState s, double a0, double a1) {
  return {r.a11 * s.x + r.a12 * s.v + r.b11 * a0 + r.b12 * a1,
          r.a21 * s.x + r.a22 * s.v + r.b21 * a0 + r.b22 * a1};
}

/// The sub-steps into which each interval of the record is cut for a period, so that the peak,
/// taken at the instants computed, lies within 1 - cos(pi/100) (5e-4) of the true peak of the
/// response to the linearly interpolated record.
int substeps(double dt, double period);

/// The number of oscillator steps that peak_displacement takes for `samples` samples.
double oscillator_steps(std::size_t samples, double dt, double period);

/// The largest |x| of the oscillator of `period` and `zeta`, at rest at the start, under the
/// ground acceleration `acceleration` (any unit; x in that unit times s^2) sampled every `dt`
/// and linear between samples, over the duration of the record.
double peak_displacement(std::span<const double> acceleration, double dt, double period,
                         double zeta);

/// The largest |x| at the samples of `acceleration` (every `dt`, linear between samples) of
/// each oscillator of `periods` and `zeta`, at rest at the start, into `peaks` (one per period).
/// The oscillators advance together, a step of all of them per sample, so the loop over the
/// periods vectorises; between samples the peak can be higher by up to 1 - cos(pi dt / T).
void peak_displacements_at_samples(std::span<const double> acceleration, double dt,
                                   std::span<const double> periods, double zeta,
                                   std::span<double> peaks);

/// The same for oscillators of each their own damping: the k-th of `periods` with the k-th of
/// `zetas`, into `peaks[k]`. Each peak is bit for bit that of peak_displacements_at_samples
/// for its period and damping; the loop over the oscillators is written so that it
/// vectorises, and one pass over the record serves every damping.
void peak_displacements_of_oscillators(std::span<const double> acceleration, double dt,
                                       std::span<const double> periods,
                                       std::span<const double> zetas, std::span<double> peaks);

}  // namespace records
