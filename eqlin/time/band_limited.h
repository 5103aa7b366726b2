#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "eqlin/real_transform.h"

namespace eqlin::time {

/// The whole number of integration steps per record interval: the smallest n with
/// dt / n <= time_step (a relative allowance of 1e-9 keeps 0.01 / 0.001 at 10). Throws
/// std::length_error where n would pass 2^52 (or is not a number).
std::size_t steps_per_sample(double dt, double time_step);

/// A record resampled to `factor` samples per interval, band-limited: zeros appended (at least
/// `padding_s` seconds, to a length of small prime factors), its discrete Fourier transform
/// extended with zeros to `factor` times the length (the bin at the old Nyquist frequency
/// halved, as it stands for both signs), and the inverse transform kept from the first sample
/// to the record's last: (samples - 1) * factor + 1 values. The samples at the record's own
/// times come back unchanged (up to rounding).
std::vector<double> resample_band_limited(std::span<const double> samples, double dt,
                                          std::size_t factor, double padding_s = 5.0);

/// The length the record is padded to: at least `padding_s` seconds of zeros, small primes.
/// Throws std::length_error where it would pass 2^52 samples.
std::size_t padded_length(std::size_t samples, double dt, double padding_s = 5.0);

/// The same with the forward transform of the padded length given (its samples and spectrum
/// are overwritten), so that a caller may use it again.
std::vector<double> resample_band_limited(std::span<const double> samples, std::size_t factor,
                                          RealTransform& padded);

/// The smallest length of at least `minimum` whose only prime factors are 2, 3 and 5. Throws
/// std::length_error where `minimum` passes 2^52.
std::size_t smooth_length(std::size_t minimum);

}  // namespace eqlin::time
