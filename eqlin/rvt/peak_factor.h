#pragma once

#include <optional>
#include <span>
#include <vector>

#include "eqlin/rvt/event.h"

namespace eqlin::rvt {

/// How the expected peak of a stationary random process follows from its spectral moments.
enum class PeakFactorModel {
  v75,    // Vanmarcke (1975)
  clh56,  // Cartwright & Longuet-Higgins (1956)
  bt15,   // Boore & Thompson (2015)
};

/// Spectral moments m_k = 2 * integral over f of (2 pi f)^k |X(f)|^2 df of a one-sided Fourier
/// amplitude spectrum |X(f)| (unit s) given at increasing frequencies (Hz). |X|^2 is taken
/// linear between the given frequencies and each interval is integrated exactly, so the
/// moments of a spectrum flat between two of its frequencies (band-limited white noise) are
/// exact. Throws std::invalid_argument for arrays of different sizes or frequencies that do
/// not increase.
struct SpectralMoments {
  double m0 = 0, m1 = 0, m2 = 0, m4 = 0;
};
SpectralMoments spectral_moments(std::span<const double> frequency_hz,
                                 std::span<const double> amplitude);

/// The same of the power spectrum `power` = |X|^2, linear between the frequencies: the moments
/// of the amplitudes sqrt(power), without a root and a square per frequency.
SpectralMoments power_spectral_moments(std::span<const double> frequency_hz,
                                       std::span<const double> power);

/// Vanmarcke (1975)'s expected peak factor (peak / rms) of a process with `zero_crossings`
/// zero crossings in its duration and bandwidth `bandwidth` (delta, from 0 for a narrow band
/// to 1): the integral of 1 - F(r) of his peak distribution with clumping.
double vanmarcke_peak_factor(double zero_crossings, double bandwidth);

/// Cartwright & Longuet-Higgins (1956)'s expected peak factor (peak / rms) of a process with
/// `extrema` extrema in its duration and xi = m2 / sqrt(m0 m4), as Boore (2003) writes it.
double cartwright_longuet_higgins_peak_factor(double extrema, double xi);

/// Boore & Joyner (1984)'s rms duration of an oscillator of `period_s` and `damping` driven by
/// a motion of `duration_s`: the ground-motion duration lengthened by the oscillator's ringing.
double oscillator_rms_duration(double duration_s, double period_s, double damping);

/// Random-vibration-theory peaks of one motion: a peak-factor model and the ground motion's
/// duration, with the event where the model needs one (bt15).
class PeakCalculator {
 public:
  /// Throws std::invalid_argument for a duration that is not finite and positive, and for
  /// bt15, whose coefficient tables this build does not carry.
  PeakCalculator(PeakFactorModel model, double duration_s, std::optional<Event> event = {});

  /// The expected peak of the motion whose Fourier amplitude spectrum is `amplitude` (unit s,
  /// any unit) at `frequency_hz`, over the ground-motion duration: a strain's, an
  /// acceleration's (no oscillator correction). 0 for a spectrum that is zero everywhere.
  double peak(std::span<const double> frequency_hz, std::span<const double> amplitude) const;
  /// The same from the power spectrum |X|^2.
  double peak_of_power(std::span<const double> frequency_hz, std::span<const double> power) const;

  /// The pseudo-spectral accelerations (the unit of the FAS over s: g for g s) of oscillators
  /// at `periods_s` with `damping` (a fraction), for the acceleration whose Fourier amplitude
  /// spectrum is `fas`: the oscillator's response spectrum, its peak with the oscillator's rms
  /// duration. The FAS is interpolated log-log between its frequencies (linear where an end
  /// is 0 Hz or has amplitude 0) onto a finer grid wherever the given one is too coarse for
  /// the oscillators, so the result hardly depends on the grid (see oscillator_moments.h).
  /// Throws std::invalid_argument for periods not finite and positive, or a damping not
  /// above 0 and below 1.
  std::vector<double> response_spectrum(std::span<const double> frequency_hz,
                                        std::span<const double> fas,
                                        std::span<const double> periods_s, double damping) const;

  /// The peak factor of the model for a process with spectral moments `moments` over the
  /// ground-motion duration.
  double peak_factor(const SpectralMoments& moments) const;
  /// The expected peak of a motion of spectral moments `moments` over the duration.
  double peak_of_moments(const SpectralMoments& moments) const;

  PeakFactorModel model() const { return model_; }
  double duration_s() const { return duration_s_; }

 private:
  PeakFactorModel model_;
  double duration_s_;
  std::optional<Event> event_;
};

}  // namespace eqlin::rvt
