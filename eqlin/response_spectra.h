#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace eqlin {

/// How the oscillator reads the record between its samples.
enum class SpectrumInterpolation {
  /// Straight lines between the samples, the oscillator's peak taken at the samples.
  piecewise_linear,
  /// The band-limited function the samples stand for (resampled through the Fourier
  /// transform), the peak taken at the fine samples.
  band_limited,
};

/// The design periods engineers expect besides the 100 log-spaced ones: 0.01, 0.02, 0.03, 0.05,
/// 0.075, 0.1, 0.15, 0.2, 0.25, 0.3, 0.4, 0.5, 0.75, 1, 1.5, 2, 3, 4, 5, 7.5, 10 s.
std::span<const double> design_periods();

/// The default periods of the results: the 100 log-spaced from 0.01 to 10 s
/// (0.01 * 10^(3k/99), k = 0..99) merged with the design periods, increasing: 117 periods. A
/// design period within 1e-9 (relative) of a log-spaced one is kept once, as the log-spaced
/// value; those four (0.01, 0.1, 1, 10 s) round to the design periods' own doubles.
std::vector<double> default_spectrum_periods();

/// The fine samples per record interval of the band-limited reading for a record of interval
/// `dt` whose spectrum is wanted down to `shortest_period`: the fine step is at most 1/20 of
/// the period of the fastest motion the oscillators follow, max(shortest_period, 2 dt), as the
/// record holds nothing above its Nyquist frequency 1 / (2 dt). So it is at most 10, and 1 where
/// the shortest period is 20 intervals or more.
std::size_t band_limited_factor(double dt, double shortest_period);

/// Pseudo-spectral accelerations by damping and period: table[d][p].
using PsaTable = std::vector<std::vector<double>>;

/// The pseudo-spectral accelerations omega^2 max|x| (in the record's unit) of oscillators of
/// `periods` (s, > 0) and each of `dampings` (fractions in [0, 1)), at rest at the start, over
/// the duration of the record `acceleration` (every `dt` s): result[d][p]. Throws
/// std::invalid_argument for a dt, period or damping outside those ranges.
PsaTable pseudo_spectral_accelerations(std::span<const double> acceleration, double dt,
                                       std::span<const double> periods,
                                       std::span<const double> dampings, SpectrumInterpolation how);

/// The same for several records of one interval at once, one table per record: their
/// resampling and their oscillators spread over the processors lent (processor_loan.h), the
/// numbers each record's alone.
std::vector<PsaTable> pseudo_spectral_accelerations(
    std::span<const std::span<const double>> records, double dt, std::span<const double> periods,
    std::span<const double> dampings, SpectrumInterpolation how);

/// The same, band-limited, with `factor` fine samples per interval given (1 is the
/// piecewise-linear reading).
PsaTable band_limited_accelerations(std::span<const double> acceleration, double dt,
                                    std::size_t factor, std::span<const double> periods,
                                    std::span<const double> dampings);

}  // namespace eqlin
