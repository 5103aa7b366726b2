#pragma once

#include <span>
#include <vector>

namespace eqlin {

/// Konno & Ohmachi (1998)'s smoothing of a Fourier amplitude spectrum: at each centre
/// frequency fc, the mean of the amplitudes weighted by
/// W(f) = [sin(b log10(f / fc)) / (b log10(f / fc))]^4 (W = 1 at f = fc). `amplitude[k]` is at
/// k * frequency_step; bin 0 takes no part. Weights below 1e-6 (|b log10(f / fc)| > 10 pi) are
/// left out.
std::vector<double> konno_ohmachi(std::span<const double> amplitude, double frequency_step,
                                  std::span<const double> centres, double bandwidth = 20);

/// The same smoothing of several spectra of one frequency step at once (the window computed
/// once for all): result[s][c] for spectrum s at centre c.
std::vector<std::vector<double>> konno_ohmachi(std::span<const std::span<const double>> amplitudes,
                                               double frequency_step,
                                               std::span<const double> centres,
                                               double bandwidth = 20);

/// `count` frequencies spaced logarithmically from `low` to `high`, both included.
std::vector<double> log_spaced(double low, double high, std::size_t count);

}  // namespace eqlin
