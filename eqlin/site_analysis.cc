#include "eqlin/site_analysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "eqlin/column_response.h"
#include "spectrum/oscillator.h"

namespace eqlin {

namespace {

constexpr double transfer_top_hz = 50;

// |new - old| / new, the change the tolerance bounds.
double relative_change(double updated, double old) {
  const double change = std::abs(updated - old);
  return change == 0 ? 0.0 : change / std::abs(updated);
}

}  // namespace

double peak_abs(std::span<const double> values) {
  double peak = 0;
  for (double x : values) peak = std::max(peak, std::abs(x));
  return peak;
}

std::vector<double> pseudo_accelerations(std::span<const double> acceleration_g, double dt,
                                         std::span<const double> periods, double damping) {
  std::vector<double> psa(periods.size());
  spectrum::peak_displacements_at_samples(acceleration_g, dt, periods, damping, psa);
  for (std::size_t p = 0; p < periods.size(); ++p) {
    const double omega = 2 * std::numbers::pi / periods[p];
    psa[p] *= omega * omega;
  }
  return psa;
}

std::vector<double> spectrum_periods() {
  constexpr int count = 100;
  std::vector<double> periods(count);
  for (int k = 0; k < count; ++k) periods[k] = 0.01 * std::pow(10.0, 3.0 * k / (count - 1));
  return periods;
}

MotionResult analyse_motion(const Column& column, const AnalysisSettings& settings,
                            const MotionRecord& record, MotionLocation location,
                            const IterationProgress& progress) {
  const std::size_t n = column.layers.size();
  const std::size_t length =
      transform_length(record.acceleration_g.size(), record.dt, column.travel_time());
  ColumnResponse response(column, record.acceleration_g, record.dt, location,
                          settings.complex_modulus, length);

  MotionResult result;
  result.method = settings.method;
  result.layers.resize(n);
  std::vector<LayerProperties> properties(n);
  for (std::size_t m = 0; m < n; ++m) {
    const StrainProperties small = column.layers[m].curves->at(0);
    properties[m] = {1.0, small.damping};
  }

  const bool iterate = settings.method == Method::equivalent_linear;
  result.converged = !iterate;
  for (int iteration = 1; iteration <= (iterate ? settings.max_iterations : 1); ++iteration) {
    response.propagate(properties);
    const std::span<const double> peaks = response.peak_mid_strains();
    double change_modulus = 0, change_damping = 0;
    for (std::size_t m = 0; m < n; ++m) {
      LayerResult& layer = result.layers[m];
      layer.strain_max = peaks[m];
      layer.strain_eff = settings.strain_ratio * peaks[m];
      if (!iterate) {
        layer.modulus_ratio = properties[m].modulus_ratio;
        layer.damping = properties[m].damping;
        continue;
      }
      const StrainProperties updated = column.layers[m].curves->at(100 * layer.strain_eff);
      change_modulus = std::max(
          change_modulus, relative_change(updated.modulus_ratio, properties[m].modulus_ratio));
      change_damping =
          std::max(change_damping, relative_change(updated.damping, properties[m].damping));
      layer.modulus_ratio = updated.modulus_ratio;
      layer.damping = updated.damping;
      properties[m] = {updated.modulus_ratio, updated.damping};
    }
    if (!iterate) break;
    result.iterations.push_back({iteration, change_modulus, change_damping});
    if (progress) progress(result.iterations.back());
    if (std::max(change_modulus, change_damping) < settings.tolerance) {
      result.converged = true;
      break;
    }
  }

  // The responses of the last propagation.
  for (const DepthPeaks& peaks : response.depth_profile()) {
    // The stress with the real G of the layer the depth is taken in, as its row reports it.
    const double g = result.layers[peaks.layer].modulus_ratio * column.layers[peaks.layer].gmax;
    const double stress = peaks.strain * g;
    result.profile.push_back(
        {peaks.depth, peaks.acceleration_g, peaks.strain, stress, peaks.displacement});
  }
  const std::vector<double> surface = response.surface_acceleration();
  result.pga_surface_g = peak_abs(surface);
  result.pga_input_g = peak_abs(record.acceleration_g);
  result.iteration_count = static_cast<int>(result.iterations.size());
  result.surface_g.assign(
      surface.begin(), surface.begin() + static_cast<std::ptrdiff_t>(record.acceleration_g.size()));

  const std::vector<double> periods = spectrum_periods();
  const auto input_psa =
      pseudo_accelerations(record.acceleration_g, record.dt, periods, settings.spectral_damping);
  const auto surface_psa =
      pseudo_accelerations(result.surface_g, record.dt, periods, settings.spectral_damping);
  for (std::size_t p = 0; p < periods.size(); ++p)
    result.spectra.push_back({periods[p], input_psa[p], surface_psa[p]});

  result.frequency_step_hz = response.frequency_step();
  const std::vector<std::complex<double>> transfer = response.transfer_function();
  const auto last = std::min<std::size_t>(
      transfer.size() - 1,
      static_cast<std::size_t>(std::floor(transfer_top_hz / result.frequency_step_hz + 1e-9)));
  for (std::size_t j = 0; j <= last; ++j) result.transfer_abs.push_back(std::abs(transfer[j]));
  return result;
}

}  // namespace eqlin
