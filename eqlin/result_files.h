#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "eqlin/column.h"
#include "eqlin/nonlinear_method.h"
#include "eqlin/site_analysis.h"
#include "eqlin/site_input.h"

namespace eqlin {

/// One motion's row of summary.csv.
struct SummaryRow {
  std::string motion;
  double scale, pga_input_g, pga_surface_g;
  int iterations;
  bool converged;
};

SummaryRow summary_of(const MotionInput& motion, const MotionResult& result);

/// Writes layers.csv, profile.csv, spectra.csv, transfer.csv, surface.at2 and iterations.csv
/// (loops.csv for the nonlinear method, whose layers.csv has its own columns and the fits of
/// `nonlinear`) into `folder` (made when missing). Throws std::runtime_error naming a file it
/// cannot write.
void write_motion_results(const std::filesystem::path& folder, const SiteInput& site,
                          const Column& column, const MotionInput& motion, double dt,
                          const MotionResult& result, const NonlinearColumn* nonlinear = nullptr);

/// layers.csv of the frequency-domain methods.
void write_frequency_domain_layers(const std::filesystem::path& path, const Column& column,
                                   const MotionResult& result);

/// summary.csv, one row per motion; with more than one, suite.csv beside it: per period the
/// median (geometric mean) of the surface spectra, the standard deviation of their natural
/// logarithms, and the median of the surface-to-input ratios.
void write_summary(const std::filesystem::path& folder, const std::vector<SummaryRow>& rows,
                   const std::vector<const MotionResult*>& results);

/// The shortest text that reads back as the same double.
std::string number_text(double value);

}  // namespace eqlin
