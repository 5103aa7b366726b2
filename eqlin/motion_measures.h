#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace eqlin {

/// Arias intensity and the significant durations of one acceleration series.
struct IntensityMeasures {
  double arias_m_s;  // I_a
  double d5_75_s;    // from 5 % to 75 % of I_a
  double d5_95_s;    // from 5 % to 95 % of I_a
};

/// The Arias intensity accumulated up to each sample of `acceleration_g` (every `dt` s), m/s:
/// I(t_k) = pi / (2 g) * integral from 0 to t_k of a^2 dt (Arias 1970), a in m/s^2, the integral
/// by the trapezoidal rule, so I(t_0) = 0 and the last value is I_a.
std::vector<double> arias_history_m_s(std::span<const double> acceleration_g, double dt);

/// The Husid (1969) curve: arias_history_m_s over I_a, from 0 to 1 (all 0 for a record without
/// motion).
std::vector<double> husid_curve(std::span<const double> acceleration_g, double dt);

/// The time (s from the first sample) at which the non-decreasing `history` (every `dt` s)
/// first reaches `fraction` of its last value, linear within the step where it is crossed;
/// 0 where the last value is 0, NaN where it is not finite.
double time_to_fraction(std::span<const double> history, double dt, double fraction);

/// I_a and the significant durations D5-75 and D5-95: the time between reaching 5 % and 75 %
/// (95 %) of I_a (Trifunac & Brady 1975; Bommer & Martinez-Pereira 1999), each instant linear
/// within its step of the trapezoidal Husid curve. The durations are 0 for a record without
/// motion. Throws std::invalid_argument for a dt that is not a positive number.
IntensityMeasures intensity_measures(std::span<const double> acceleration_g, double dt);

/// A one-sided Fourier amplitude spectrum: amplitude_g_s[k] = |X(f_k)| at
/// f_k = k * frequency_step_hz, k = 0 .. length / 2, where X(f_k) = dt * sum_n a_n
/// exp(-2 pi i k n / length) approximates the continuous transform of the record.
struct FourierAmplitudes {
  double frequency_step_hz = 0;  // 1 / (length * dt)
  std::vector<double> amplitude_g_s;
};

/// The transform length of a record of `samples`: the smallest even length of at least
/// `samples` whose only prime factors are 2, 3 and 5, so that the record is padded with fewer
/// than a quarter of its length in zeros, the last bin lies at the Nyquist frequency, and two
/// series of one length (the input and the surface) share their frequencies.
std::size_t fourier_length(std::size_t samples);

/// The Fourier amplitudes of `acceleration_g` (every `dt` s) padded with zeros to `length`
/// samples (at least the record's). Throws std::invalid_argument for a shorter length or a dt
/// that is not a positive number.
FourierAmplitudes fourier_amplitudes(std::span<const double> acceleration_g, double dt,
                                     std::size_t length);

/// The spectrum smoothed with Konno & Ohmachi (1998)'s window of bandwidth `b` centred on each
/// of its own frequencies: konno_ohmachi (eqlin/konno_ohmachi.h) at every bin, to rounding,
/// without a sine per weight. At 0 Hz, where the window has no width on a logarithmic axis,
/// the amplitude is kept as it is. Throws std::invalid_argument for a b that is not a
/// positive number.
std::vector<double> smoothed_konno_ohmachi(const FourierAmplitudes& spectrum, double b = 20);

/// The same for several spectra of one frequency step and length (the input, the surface, the
/// depths), the window computed once for all: result[s][k].
std::vector<std::vector<double>> smoothed_konno_ohmachi(std::span<const FourierAmplitudes> spectra,
                                                        double b = 20);

}  // namespace eqlin
