#pragma once

#include <vector>

#include "eqlin/site_analysis.h"

namespace eqlin {

/// The suite's statistics at one period of the results' spectra.
struct SuiteRow {
  double period_s;
  double median_surface_psa_g;  // the geometric mean: exp of the mean of ln PSA
  double log_std;               // the sample standard deviation of ln PSA (n - 1)
  double median_ratio;          // the geometric mean of the surface-to-input ratios
};

/// Per period of the motions' spectra (all of the same periods), the geometric mean of the
/// surface spectra, the standard deviation of their natural logarithms with n - 1, and the
/// geometric mean of the spectral ratios: the median and dispersion of a lognormal suite. At
/// least two motions.
/// `damping` indexes the spectra's dampings.
std::vector<SuiteRow> suite_statistics(const std::vector<const MotionResult*>& results,
                                       std::size_t damping = 0);

}  // namespace eqlin
