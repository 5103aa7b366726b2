#include "eqlin/nonlinear_method.h"

#include <algorithm>
#include <cmath>

#include "eqlin/input_error.h"
#include "eqlin/konno_ohmachi.h"
#include "eqlin/real_transform.h"
#include "eqlin/soil/backbone_fit.h"
#include "eqlin/time/band_limited.h"
#include "eqlin/units.h"

namespace eqlin {

namespace {

constexpr double transfer_low_hz = 0.1, transfer_high_hz = 50;
constexpr std::size_t transfer_points_per_decade = 50;
// MRDF is fitted to a model's damping curve at these strains, percent.
constexpr double mrdf_fit_low_pct = 1e-4, mrdf_fit_high_pct = 10;
constexpr std::size_t mrdf_fit_points = 41;

std::string where(const std::string& file, const LayerInput& layer, std::size_t index) {
  return file + ":" + std::to_string(layer.line) + ": layer " + std::to_string(index + 1) + ": ";
}

soil::MrdfCoefficients fit_mrdf_to(const soil::Backbone& backbone,
                                   const std::vector<double>& strain_pct,
                                   const std::vector<double>& damping, double viscous, SoilFit& fit,
                                   const std::string& place) {
  std::vector<double> strain, hysteretic;
  for (std::size_t k = 0; k < strain_pct.size(); ++k) {
    strain.push_back(strain_pct[k] / 100);
    hysteretic.push_back(std::max(0.0, damping[k] - viscous));
  }
  try {
    const soil::MrdfFit mrdf = soil::fit_mrdf(backbone, strain, hysteretic);
    fit.mrdf_p1 = mrdf.coefficients.p1;
    fit.mrdf_p2 = mrdf.coefficients.p2;
    fit.mrdf_p3 = mrdf.coefficients.p3;
    fit.damping_misfit_pct = 100 * mrdf.worst_misfit;
    return mrdf.coefficients;
  } catch (const soil::FitError& e) {
    throw InputError(place + "its damping curve cannot be followed by MRDF: " + e.what());
  }
}

}  // namespace

NonlinearColumn build_nonlinear_column(const SiteInput& site, const Column& column,
                                       const std::string& file) {
  NonlinearColumn result;
  const bool mrdf = site.analysis.unload_reload == UnloadReloadRule::mrdf;
  const std::vector<double> fit_strains_pct =
      log_spaced(mrdf_fit_low_pct, mrdf_fit_high_pct, mrdf_fit_points);
  // A table's fit is the same for all its sublayers: made once per layer.
  std::vector<std::optional<std::pair<soil::MkzFit, SoilFit>>> table_fits(site.layers.size());
  std::vector<std::optional<soil::MrdfCoefficients>> table_mrdf(site.layers.size());

  for (const ComputedLayer& layer : column.layers) {
    const LayerInput& input = site.layers[layer.input_layer];
    const std::string place = where(file, input, layer.input_layer);
    time::ShearElement element;
    element.thickness = layer.thickness;
    element.density = layer.density;
    element.rule.mrdf = mrdf;
    SoilFit fit;
    switch (layer.model) {
      case CurveKind::linear:
        element.backbone = soil::elastic_backbone(layer.gmax);
        element.viscous_damping = layer.curves->at(0).damping;
        element.rule.mrdf = false;
        break;
      case CurveKind::darendeli:
      case CurveKind::menq: {
        const HyperbolaShape shape = *layer.curves->hyperbola();
        element.backbone =
            soil::mkz_backbone(layer.gmax, shape.reference_strain_pct / 100, 1.0, shape.curvature);
        element.viscous_damping = layer.curves->at(0).damping;
        if (mrdf) {
          std::vector<double> damping;
          for (double strain : fit_strains_pct) damping.push_back(layer.curves->at(strain).damping);
          element.rule.coefficients = fit_mrdf_to(element.backbone, fit_strains_pct, damping,
                                                  element.viscous_damping, fit, place);
          result.any_fit = true;
        }
        break;
      }
      case CurveKind::curves: {
        const CurveTable& table = input.table;
        auto& cached = table_fits[layer.input_layer];
        if (!cached) {
          std::vector<double> strain;
          for (double pct : table.strain_pct) strain.push_back(pct / 100);
          try {
            const soil::MkzFit mkz = soil::fit_mkz(strain, table.modulus_ratio);
            SoilFit table_fit;
            table_fit.reference_strain_pct = 100 * mkz.reference_strain;
            table_fit.curvature = mkz.curvature;
            table_fit.modulus_misfit = mkz.worst_misfit;
            cached.emplace(mkz, table_fit);
          } catch (const soil::FitError& e) {
            throw InputError(place + "no MKZ backbone fits its modulus_ratio table: " + e.what());
          }
        }
        const soil::MkzFit& mkz = cached->first;
        fit = cached->second;
        element.backbone = soil::mkz_backbone(layer.gmax, mkz.reference_strain, 1.0, mkz.curvature);
        element.viscous_damping = table.damping_pct.front() / 100;
        if (mrdf) {
          auto& coefficients = table_mrdf[layer.input_layer];
          if (!coefficients) {
            std::vector<double> damping;
            for (double pct : table.damping_pct) damping.push_back(pct / 100);
            coefficients = fit_mrdf_to(element.backbone, table.strain_pct, damping,
                                       element.viscous_damping, cached->second, place);
          }
          fit = cached->second;
          element.rule.coefficients = *coefficients;
        }
        result.any_fit = true;
        break;
      }
      case CurveKind::mkz:
        element.backbone = soil::mkz_backbone(layer.gmax, input.reference_strain_pct / 100,
                                              input.beta, input.curvature);
        element.viscous_damping = *input.damping;
        break;
      case CurveKind::gqh:
        element.backbone = soil::gqh_backbone(layer.gmax, input.shear_strength_kpa, input.theta);
        element.viscous_damping = *input.damping;
        break;
    }
    if ((layer.model == CurveKind::mkz || layer.model == CurveKind::gqh) && mrdf)
      element.rule.coefficients = {(*input.mrdf)[0], (*input.mrdf)[1], (*input.mrdf)[2]};
    result.model.elements.push_back(element);
    result.fits.push_back(fit);
    result.vertical_stress_kpa.push_back(
        mean_stress_at(site, layer.top + layer.thickness / 2, 1.0));
  }
  result.model.base = time::BaseCondition::dashpot;
  result.model.base_impedance = column.bedrock.density * column.bedrock.vs;
  result.model.rayleigh = site.analysis.viscous_damping == ViscousDamping::rayleigh;
  if (site.analysis.rayleigh_frequencies) {
    result.model.rayleigh_low_hz = (*site.analysis.rayleigh_frequencies)[0];
    result.model.rayleigh_high_hz = (*site.analysis.rayleigh_frequencies)[1];
  } else {
    const double first = time::first_mode_hz(result.model);
    result.model.rayleigh_low_hz = first;
    result.model.rayleigh_high_hz = 5 * first;
  }
  return result;
}

namespace {

// The Fourier amplitudes of a series, padded with zeros to the transform's length.
std::vector<double> fourier_amplitudes(std::span<const double> samples, RealTransform& transform) {
  std::fill(transform.samples().begin(), transform.samples().end(), 0.0);
  std::copy(samples.begin(), samples.end(), transform.samples().begin());
  transform.forward();
  std::vector<double> amplitude;
  amplitude.reserve(transform.spectrum().size());
  for (const std::complex<double>& bin : transform.spectrum()) amplitude.push_back(std::abs(bin));
  return amplitude;
}

// The sublayer that holds `depth`: the last whose top is at or above it, so the one below at a
// boundary (told by the tops themselves, not by sums that may round across them) and the last
// at the column's bottom.
std::size_t sublayer_at(const Column& column, double depth) {
  const auto below =
      std::partition_point(column.layers.begin(), column.layers.end(),
                           [depth](const ComputedLayer& layer) { return layer.top <= depth; });
  return below == column.layers.begin()
             ? 0
             : static_cast<std::size_t>(below - column.layers.begin()) - 1;
}

// Where the integrator keeps a depth's histories. The lumped-mass column has motions at the
// nodes (the sublayers' boundaries), read linearly between them, and a strain uniform in each
// sublayer: a depth takes its sublayer's; at 0 the free surface, where the shear stress, and
// so the strain, is zero; at or below the bottom the base node and the last sublayer.
time::HistoryPoint history_point(const Column& column, double depth) {
  const std::size_t n = column.layers.size();
  if (depth <= 0) return {0, 0.0, 0, true};
  if (depth >= column.depth()) return {n, 0.0, n - 1, false};
  const std::size_t m = sublayer_at(column, depth);
  const ComputedLayer& layer = column.layers[m];
  return {m, std::clamp((depth - layer.top) / layer.thickness, 0.0, 1.0), m, false};
}

}  // namespace

MotionResult analyse_motion_nonlinear(const NonlinearColumn& nonlinear, const Column& column,
                                      const SiteInput& site, const MotionRecord& record,
                                      MotionLocation location, const time::StepProgress& progress) {
  const AnalysisSettings& settings = site.analysis;
  require_memory_within_budget(column, settings, record);
  const std::size_t per_sample = time::steps_per_sample(record.dt, settings.time_step);
  // One forward transform of the padded record's length serves the resampling and the
  // transfer function's spectra.
  RealTransform padded(time::padded_length(record.acceleration_g.size(), record.dt),
                       RealTransform::Directions::forward_only);
  std::vector<double> base = time::resample_band_limited(record.acceleration_g, per_sample, padded);
  for (double& a : base) a *= gravity;

  time::ShearColumnModel model = nonlinear.model;
  if (column.bedrock.base == BaseKind::rigid || location == MotionLocation::within)
    model.base = time::BaseCondition::prescribed;
  time::TimeSettings time_settings;
  time_settings.step = record.dt / static_cast<double>(per_sample);
  time_settings.output_every = per_sample;
  time_settings.max_iterations = settings.max_equilibrium_iterations;
  for (double depth : site.output_depths)
    time_settings.history_points.push_back(history_point(column, depth));
  time::ColumnHistory history = time::integrate_column(model, base, time_settings, progress);

  MotionResult result;
  result.method = Method::nonlinear;
  const std::size_t n = column.layers.size();
  result.steps = history.steps;
  result.unconverged_steps = history.unconverged_steps;
  result.iteration_count = history.most_iterations;
  result.converged = history.unconverged_steps == 0;
  result.iterations_per_step =
      history.steps ? static_cast<double>(history.iterations) / static_cast<double>(history.steps)
                    : 0.0;

  for (std::size_t m = 0; m < n; ++m) {
    NonlinearLayerResult layer;
    layer.strain_max = history.element_peak_strain[m];
    layer.stress_max_kpa = history.element_peak_stress[m];
    layer.strain_residual = history.element_final_strain[m];
    layer.stress_ratio = layer.stress_max_kpa / nonlinear.vertical_stress_kpa[m];
    result.nonlinear_layers.push_back(layer);
    // The common per-layer rows: the peak strain, the small-strain properties.
    result.layers.push_back({layer.strain_max, 0.0, 1.0, model.elements[m].viscous_damping});
  }
  for (std::size_t m = 0; m < n; ++m) {
    const ComputedLayer& layer = column.layers[m];
    result.profile.push_back({layer.top, history.node_peak_acceleration[m] / gravity,
                              history.boundary_peak_strain[m], history.boundary_peak_stress[m],
                              history.node_peak_displacement[m]});
    result.profile.push_back({layer.top + layer.thickness / 2,
                              history.mid_peak_acceleration[m] / gravity,
                              history.element_peak_strain[m], history.element_peak_stress[m],
                              history.mid_peak_displacement[m]});
  }
  result.profile.push_back({column.depth(), history.node_peak_acceleration[n] / gravity,
                            history.boundary_peak_strain[n], history.boundary_peak_stress[n],
                            history.node_peak_displacement[n]});

  result.surface_g.reserve(history.surface_acceleration.size());
  for (double a : history.surface_acceleration) result.surface_g.push_back(a / gravity);
  result.pga_surface_g = peak_abs(result.surface_g);
  result.pga_input_g = peak_abs(record.acceleration_g);
  for (std::size_t p = 0; p < history.point_histories.size(); ++p) {
    time::PointHistory& point = history.point_histories[p];
    for (double& a : point.acceleration) a /= gravity;
    result.histories.push_back({site.output_depths[p], std::move(point.acceleration),
                                std::move(point.velocity), std::move(point.displacement),
                                std::move(point.strain), std::move(point.stress)});
  }

  result.spectra = response_spectra(record.acceleration_g, result.surface_g, record.dt, settings);

  // The surface-to-input ratio of the Konno-Ohmachi smoothed Fourier amplitudes.
  const std::size_t length = padded.length();
  const double frequency_step = 1 / (static_cast<double>(length) * record.dt);
  const double top = std::min(transfer_high_hz, 0.5 / record.dt);
  const double bottom = std::max(transfer_low_hz, frequency_step);
  if (top > bottom) {
    // top / bottom is at most 50 / 0.1: a small count.
    const auto count =
        static_cast<std::size_t>(
            std::ceil(std::log10(top / bottom) * static_cast<double>(transfer_points_per_decade))) +
        1;
    result.transfer_frequency_hz = log_spaced(bottom, top, count);
    const std::vector<double> input_amplitude = fourier_amplitudes(record.acceleration_g, padded);
    const std::vector<double> surface_amplitude = fourier_amplitudes(result.surface_g, padded);
    const std::span<const double> amplitudes[] = {input_amplitude, surface_amplitude};
    const auto smoothed = konno_ohmachi(amplitudes, frequency_step, result.transfer_frequency_hz);
    const std::vector<double>& input = smoothed[0];
    const std::vector<double>& surface = smoothed[1];
    for (std::size_t k = 0; k < input.size(); ++k)
      result.transfer_abs.push_back(input[k] > 0 ? surface[k] / input[k] : 0.0);
  }

  // Loops: the sublayer of largest strain first, then those asked for, each once.
  std::vector<std::size_t> looped{static_cast<std::size_t>(
      std::max_element(history.element_peak_strain.begin(), history.element_peak_strain.end()) -
      history.element_peak_strain.begin())};
  for (double depth : site.loop_depths) {
    const std::size_t m = sublayer_at(column, depth);
    if (std::find(looped.begin(), looped.end(), m) == looped.end()) looped.push_back(m);
  }
  const std::size_t samples = history.surface_acceleration.size();
  for (std::size_t m : looped)
    for (std::size_t k = 0; k < samples; ++k)
      result.loops.push_back({static_cast<double>(k) * record.dt, m,
                              history.strain_samples[k * n + m],
                              history.stress_samples[k * n + m]});
  require_finite_results(result, record);
  return result;
}

}  // namespace eqlin
