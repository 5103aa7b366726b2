#include "eqlin/site_analysis.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "eqlin/column_response.h"
#include "eqlin/input_error.h"
#include "eqlin/response_spectra.h"
#include "eqlin/soil/hysteretic_spring.h"
#include "eqlin/strain_iteration.h"
#include "eqlin/time/band_limited.h"

namespace eqlin {

namespace {

constexpr double transfer_top_hz = 50;

std::string shown(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

// The bytes of each array of the engines, per the unit it scales with (counted from their
// members; refused_inputs_test checks the estimate against measured peaks).
// Frequency domain: the waves up and down at every layer's top and the strain at its
// mid-depth, 3 complex (48 bytes) per layer and bin; per bin the frequencies, the input's
// spectrum and four per-bin factors of the propagation, six arrays of the depth profile, two
// transfer functions and the transform's spectrum (about 14 complex, 232 bytes); per sample of
// the transform its real samples and the surface's (16); per record sample the surface kept
// and the spectra's oscillator (24).
constexpr double bytes_per_layer_bin = 48, bytes_per_bin = 232, bytes_per_transform_sample = 16,
                 bytes_per_record_sample = 24;
// Time domain: per fine sample the band-limited transform (8 real and half of 16 complex),
// per step the resampled record, its loads and the base acceleration (32); per sublayer and
// output sample the stress-strain history, two floats (8); per sublayer its spring's reversal
// buffer (capacity + 2 curves of 7 doubles) and the integrator's rows (about 40 doubles).
constexpr double bytes_per_fine_sample = 16, bytes_per_step = 32, bytes_per_history_point = 8;
constexpr double bytes_per_spring =
    (soil::HystereticSpring::default_capacity + 2) * 7 * sizeof(double) + 40 * sizeof(double);
// Per record sample in the time domain: the loops (24 a point, a few sublayers), the surface,
// the transfer function's transforms and spectra.
constexpr double nonlinear_bytes_per_record_sample = 160;

// The frequency-dependent method's per-bin properties: in the response (48 bytes a layer and
// bin) and in the iteration (about 160), measured.
constexpr double frequency_dependent_bytes_per_layer_bin = 210;

double frequency_domain_bytes(const Column& column, const AnalysisSettings& settings,
                              const MotionRecord& record) {
  const auto samples = static_cast<double>(record.acceleration_g.size());
  const double delay = std::ceil(column.travel_time() / record.dt);
  const double length = std::exp2(std::ceil(std::log2(std::max(samples + delay, 2.0))));
  const double bins = length / 2 + 1;
  const auto layers = static_cast<double>(column.layers.size());
  const double per_layer_bin = bytes_per_layer_bin + (settings.method == Method::frequency_dependent
                                                          ? frequency_dependent_bytes_per_layer_bin
                                                          : 0.0);
  return per_layer_bin * (layers + 1) * bins + bytes_per_bin * bins +
         bytes_per_transform_sample * length + bytes_per_record_sample * samples;
}

double time_domain_bytes(const Column& column, const AnalysisSettings& settings,
                         const MotionRecord& record) {
  const auto samples = static_cast<double>(record.acceleration_g.size());
  const double per_sample = std::max(1.0, std::ceil(record.dt / settings.time_step * (1 - 1e-9)));
  // padded_length's length, up to its small primes (at most 1/4 more).
  const double padded = 1.25 * (samples + std::ceil(5.0 / record.dt));
  const double steps = (samples - 1) * per_sample + 1;
  const auto layers = static_cast<double>(column.layers.size());
  return bytes_per_fine_sample * padded * per_sample + bytes_per_step * steps +
         bytes_per_history_point * layers * samples + bytes_per_spring * layers +
         nonlinear_bytes_per_record_sample * (samples + padded);
}

// A computed layer's place in the file, for the messages: "FILE:LINE: layer 3 (computed layer 7)".
std::string layer_place(const Column& column, std::size_t m) {
  const ComputedLayer& layer = column.layers[m];
  return column.file + ":" + std::to_string(layer.line) + ": layer " +
         std::to_string(layer.input_layer + 1) + " (computed layer " + std::to_string(m + 1) + ")";
}

// The curves' properties at a layer's effective strain, which the complex modulus can take:
// a damping in [0, 0.5) and a finite, positive modulus.
void require_usable_properties(const Column& column, std::size_t m, double strain_eff,
                               const StrainProperties& properties) {
  const double g = properties.modulus_ratio * column.layers[m].gmax;
  if (!std::isfinite(strain_eff))
    throw InputError(layer_place(column, m) + ": its effective strain is not finite");
  // The text only when it is needed: the frequency-dependent method checks every bin.
  const auto at = [&] {
    return strain_eff > 0 ? "at the effective strain " + shown(100 * strain_eff) + " %"
                          : std::string("at small strains");
  };
  if (!(properties.damping >= 0 && properties.damping < 0.5))
    throw InputError(layer_place(column, m) + ": " + at() + " its curves give a damping of " +
                     shown(100 * properties.damping) +
                     " %, outside the 0 to below 50 % a complex modulus can take");
  if (!(std::isfinite(g) && g > 0))
    throw InputError(layer_place(column, m) + ": " + at() + " its curves give a modulus ratio of " +
                     shown(properties.modulus_ratio) + ", not a finite positive G");
}

// The iteration to strain compatibility (a single propagation for the linear method) and the
// peaks of its last propagation, layer by layer and at every boundary and mid-depth.
MotionResult iterate_and_profile(const Column& column, const AnalysisSettings& settings,
                                 ColumnResponse& response, const IterationProgress& progress) {
  const std::size_t n = column.layers.size();
  MotionResult result;
  result.method = settings.method;
  result.layers.resize(n);
  result.converged = iterate_strain_compatibility(
      column, settings, response, result.layers, result.iterations,
      [&](std::size_t m, double strain_eff, const StrainProperties& properties) {
        require_usable_properties(column, m, strain_eff, properties);
      },
      progress);

  for (std::size_t m = 0; m < n; ++m) {
    LayerResult& layer = result.layers[m];
    layer.vs_final_m_s = column.layers[m].vs * std::sqrt(layer.modulus_ratio);
    layer.stress_max_kpa = layer.modulus_ratio * column.layers[m].gmax * layer.strain_max;
  }
  for (const DepthPeaks& peaks : response.depth_profile()) {
    // The stress with the real G of the layer the depth is taken in, as its row reports it.
    const double g = result.layers[peaks.layer].modulus_ratio * column.layers[peaks.layer].gmax;
    const double stress = peaks.strain * g;
    result.profile.push_back(
        {peaks.depth, peaks.acceleration_g, peaks.strain, stress, peaks.displacement});
  }
  return result;
}

// |surface / input| of the last propagation up to transfer_top_hz (and the last bin).
void add_transfer_function(const ColumnResponse& response, MotionResult& result) {
  result.frequency_step_hz = response.frequency_step();
  const std::vector<std::complex<double>> transfer = response.transfer_function();
  // The bound taken as a double first: the quotient may pass every integer.
  const auto last = static_cast<std::size_t>(
      std::min(static_cast<double>(transfer.size() - 1),
               std::floor(transfer_top_hz / result.frequency_step_hz + 1e-9)));
  for (std::size_t j = 0; j <= last; ++j) result.transfer_abs.push_back(std::abs(transfer[j]));
}

}  // namespace

// The band-limited spectra's resampled record: up to 10 fine samples a padded sample (5 s of
// zeros, then up to a quarter more for the transform's length), 24 bytes each (the fine series
// and its share of the transform).
double band_limited_spectra_bytes(const AnalysisSettings& settings, const MotionRecord& record) {
  if (!settings.band_limited_spectra) return 0;
  const auto samples = static_cast<double>(record.acceleration_g.size());
  return 24 * 10 * 1.25 * (samples + std::ceil(5.0 / record.dt));
}

double motion_memory_bytes(const Column& column, const AnalysisSettings& settings,
                           const MotionRecord& record, std::size_t history_depths) {
  // Per depth and record sample: five series of the history (40 bytes), its Fourier spectrum
  // raw and smoothed at half as many bins (8), and the engine's series of its depth (16).
  const double histories = 64.0 * static_cast<double>(history_depths) *
                           static_cast<double>(record.acceleration_g.size());
  return histories + band_limited_spectra_bytes(settings, record) +
         (settings.method == Method::nonlinear ? time_domain_bytes(column, settings, record)
                                               : frequency_domain_bytes(column, settings, record));
}

void require_memory_within_budget(const Column& column, const AnalysisSettings& settings,
                                  const MotionRecord& record, std::size_t history_depths) {
  const double bytes = motion_memory_bytes(column, settings, record, history_depths);
  if (bytes <= motion_memory_budget) return;
  throw InputError(
      record.file + ": the analysis of its " + std::to_string(record.acceleration_g.size()) +
      " samples at " + shown(record.dt) + " s on " + std::to_string(column.layers.size()) +
      " computed layers would take about " + shown(bytes / (1ull << 30)) + " GiB, more than the " +
      shown(motion_memory_budget / (1ull << 30)) + " GiB a motion may take");
}

double available_memory_bytes() {
  std::ifstream meminfo("/proc/meminfo");
  double kib = 0;
  for (std::string line; std::getline(meminfo, line);)
    if (std::sscanf(line.c_str(), "MemAvailable: %lf kB", &kib) == 1) return kib * 1024;
  const long pages = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  return pages > 0 && page > 0 ? static_cast<double>(pages) * static_cast<double>(page) : 0.0;
}

unsigned workers_within_memory(unsigned wanted, double per_motion, double available) {
  if (!(available > 0) || !(per_motion > 0)) return std::max(1u, wanted);
  const double fit = std::floor(available / per_motion);
  return fit >= wanted ? std::max(1u, wanted) : std::max(1u, static_cast<unsigned>(fit));
}

unsigned workers_within_memory(unsigned wanted, const Column& column,
                               const AnalysisSettings& settings,
                               std::span<const MotionRecord> records) {
  double largest = 0;
  // An RVT motion (no samples) holds its bins only: a record's share at most.
  for (const MotionRecord& record : records)
    if (!record.acceleration_g.empty())
      largest = std::max(largest, motion_memory_bytes(column, settings, record));
  return workers_within_memory(wanted, largest, available_memory_bytes());
}

void require_finite_results(const MotionResult& result, const MotionRecord& record) {
  const auto fail = [&](const std::string& what) {
    throw std::runtime_error(record.file + ": the analysis gives " + what);
  };
  // Where a value is: "in computed layer 3", "at depth 10 m", "at period 0.5 s".
  const auto check = [&](double value, const char* quantity, const char* place, double at,
                         const char* unit) {
    if (!std::isfinite(value))
      fail(std::string(quantity) + " that is not finite (" + shown(value) + ") " + place + " " +
           shown(at) + unit);
  };
  for (std::size_t m = 0; m < result.layers.size(); ++m) {
    const LayerResult& layer = result.layers[m];
    const auto row = static_cast<double>(m + 1);
    check(layer.strain_max, "a peak strain", "in computed layer", row, "");
    check(layer.strain_eff, "an effective strain", "in computed layer", row, "");
    check(layer.modulus_ratio, "a modulus ratio", "in computed layer", row, "");
    check(layer.damping, "a damping", "in computed layer", row, "");
    check(layer.vs_final_m_s, "a final Vs", "in computed layer", row, "");
    check(layer.stress_max_kpa, "a peak stress", "in computed layer", row, "");
  }
  for (std::size_t m = 0; m < result.nonlinear_layers.size(); ++m) {
    const NonlinearLayerResult& layer = result.nonlinear_layers[m];
    const auto row = static_cast<double>(m + 1);
    check(layer.strain_max, "a peak strain", "in computed layer", row, "");
    check(layer.stress_max_kpa, "a peak stress", "in computed layer", row, "");
    check(layer.strain_residual, "a residual strain", "in computed layer", row, "");
    check(layer.stress_ratio, "a stress ratio", "in computed layer", row, "");
  }
  for (const ProfileRow& row : result.profile) {
    check(row.pga_g, "a PGA", "at depth", row.depth_m, " m");
    check(row.strain_max, "a peak strain", "at depth", row.depth_m, " m");
    check(row.stress_max_kpa, "a peak stress", "at depth", row.depth_m, " m");
    check(row.disp_max_m, "a peak displacement", "at depth", row.depth_m, " m");
  }
  const ResponseSpectra& spectra = result.spectra;
  for (std::size_t d = 0; d < spectra.dampings.size(); ++d)
    for (std::size_t p = 0; p < spectra.periods_s.size(); ++p) {
      const double period = spectra.periods_s[p];
      check(spectra.input_psa_g[d][p], "an input spectral acceleration", "at period", period, " s");
      check(spectra.surface_psa_g[d][p], "a surface spectral acceleration", "at period", period,
            " s");
      if (!(spectra.input_psa_g[d][p] > 0))
        fail("an input spectral acceleration of 0 at period " + shown(period) +
             " s, where the spectral ratio is undefined");
    }
  for (std::size_t j = 0; j < result.transfer_abs.size(); ++j) {
    const double hz = result.transfer_frequency_hz.empty()
                          ? static_cast<double>(j) * result.frequency_step_hz
                          : result.transfer_frequency_hz[j];
    check(result.transfer_abs[j], "a transfer function", "at", hz, " Hz");
  }
  for (std::size_t k = 0; k < result.surface_g.size(); ++k)
    check(result.surface_g[k], "a surface acceleration", "at", static_cast<double>(k) * record.dt,
          " s");
  for (const DepthHistory& history : result.histories)
    for (std::size_t k = 0; k < history.acceleration_g.size(); ++k) {
      const double time = static_cast<double>(k) * record.dt;
      check(history.acceleration_g[k], "an acceleration history", "at", time, " s");
      check(history.velocity_m_s[k], "a velocity history", "at", time, " s");
      check(history.displacement_m[k], "a displacement history", "at", time, " s");
      check(history.strain[k], "a strain history", "at", time, " s");
      check(history.stress_kpa[k], "a stress history", "at", time, " s");
    }
  for (const LoopPoint& point : result.loops) {
    check(point.strain, "a loop's strain", "at", point.time_s, " s");
    check(point.stress_kpa, "a loop's stress", "at", point.time_s, " s");
  }
}

ResponseSpectra response_spectra(std::span<const double> input_g, std::span<const double> surface_g,
                                 double dt, const AnalysisSettings& settings) {
  ResponseSpectra spectra{periods_of(settings), settings.spectral_dampings, {}, {}};
  const SpectrumInterpolation how = settings.band_limited_spectra
                                        ? SpectrumInterpolation::band_limited
                                        : SpectrumInterpolation::piecewise_linear;
  const std::span<const double> records[] = {input_g, surface_g};
  std::vector<PsaTable> tables =
      pseudo_spectral_accelerations(records, dt, spectra.periods_s, spectra.dampings, how);
  spectra.input_psa_g = std::move(tables[0]);
  spectra.surface_psa_g = std::move(tables[1]);
  return spectra;
}

std::vector<double> periods_of(const AnalysisSettings& settings) {
  return settings.periods.empty() ? default_spectrum_periods() : settings.periods;
}

void add_motion_measures(MotionResult& result, const MotionRecord& record) {
  result.input_intensity = intensity_measures(record.acceleration_g, record.dt);
  result.surface_intensity = intensity_measures(result.surface_g, record.dt);
  const std::size_t length = fourier_length(record.acceleration_g.size());
  std::vector<FourierAmplitudes> spectra{
      fourier_amplitudes(record.acceleration_g, record.dt, length),
      fourier_amplitudes(result.surface_g, record.dt, length)};
  for (const DepthHistory& history : result.histories)
    spectra.push_back(fourier_amplitudes(history.acceleration_g, record.dt, length));
  result.fourier.frequency_step_hz = spectra.front().frequency_step_hz;
  result.fourier.smoothed_g_s = smoothed_konno_ohmachi(spectra);
  result.fourier.amplitude_g_s.clear();
  for (FourierAmplitudes& spectrum : spectra)
    result.fourier.amplitude_g_s.push_back(std::move(spectrum.amplitude_g_s));
}

double peak_abs(std::span<const double> values) {
  double peak = 0;
  for (double x : values) peak = std::max(peak, std::abs(x));
  return peak;
}

MotionResult analyse_motion(const Column& column, const AnalysisSettings& settings,
                            const MotionRecord& record, MotionLocation location,
                            const IterationProgress& progress) {
  return analyse_motion(column, settings, record, {location, column.depth()}, {}, progress);
}

MotionResult analyse_motion(const Column& column, const AnalysisSettings& settings,
                            const MotionRecord& record, const MotionPlace& place,
                            std::span<const double> output_depths,
                            const IterationProgress& progress) {
  require_memory_within_budget(column, settings, record);
  const std::size_t length =
      transform_length(record.acceleration_g.size(), record.dt, column.travel_time());
  ColumnResponse response(column, record.acceleration_g, record.dt, place.location, place.depth_m,
                          settings.complex_modulus, length);

  MotionResult result = iterate_and_profile(column, settings, response, progress);
  result.histories = response.histories(output_depths, record.acceleration_g.size());
  const std::vector<double> surface = response.surface_acceleration();
  result.pga_surface_g = peak_abs(surface);
  result.pga_input_g = peak_abs(record.acceleration_g);
  result.iteration_count = static_cast<int>(result.iterations.size());
  result.surface_g.assign(
      surface.begin(), surface.begin() + static_cast<std::ptrdiff_t>(record.acceleration_g.size()));

  result.spectra = response_spectra(record.acceleration_g, result.surface_g, record.dt, settings);

  add_transfer_function(response, result);
  require_finite_results(result, record);
  return result;
}

MotionResult analyse_rvt_motion(const Column& column, const AnalysisSettings& settings,
                                const RvtMotion& motion, const MotionPlace& place,
                                const IterationProgress& progress) {
  if (!motion.peaks) throw std::invalid_argument("analyse_rvt_motion: a motion without its peaks");
  const rvt::PeakCalculator& peaks = *motion.peaks;
  const std::vector<double> frequencies = motion.frequencies_hz();
  const SpectrumMotion input{
      motion.frequency_step_hz, motion.fas_g_s,
      [&peaks](std::span<const double> frequency_hz, std::span<const double> power) {
        return peaks.peak_of_power(frequency_hz, power);
      }};
  ColumnResponse response(column, input, place.location, place.depth_m, settings.complex_modulus);
  MotionResult result = iterate_and_profile(column, settings, response, progress);
  const std::vector<double> surface = response.surface_amplitudes();
  result.pga_input_g = peaks.peak(frequencies, motion.fas_g_s);
  result.pga_surface_g = peaks.peak(frequencies, surface);
  result.iteration_count = static_cast<int>(result.iterations.size());
  result.spectra = {periods_of(settings), settings.spectral_dampings, {}, {}};
  for (const double damping : settings.spectral_dampings) {
    result.spectra.input_psa_g.push_back(
        peaks.response_spectrum(frequencies, motion.fas_g_s, result.spectra.periods_s, damping));
    result.spectra.surface_psa_g.push_back(
        peaks.response_spectrum(frequencies, surface, result.spectra.periods_s, damping));
  }
  add_transfer_function(response, result);
  result.rvt =
      RvtSpectra{frequencies, motion.fas_g_s, surface, peaks.duration_s(), motion.worst_misfit};
  require_finite_results(result, MotionRecord(0.0, {}, motion.source));
  return result;
}

}  // namespace eqlin
