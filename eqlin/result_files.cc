#include "eqlin/result_files.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace eqlin {

namespace {

// A results file made anew: an old one is removed first rather than cut, since the file system
// writes a cut file back to disk when it closes (a rerun took twice as long).
std::ofstream new_file(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return std::ofstream(path, std::ios::binary | std::ios::trunc);
}

// A CSV file written in full or reported: the stream's state is checked when it closes.
class CsvFile {
 public:
  CsvFile(std::filesystem::path path, const std::string& header)
      : path_(std::move(path)), out_(new_file(path_)) {
    if (!out_) throw std::runtime_error(path_.string() + ": cannot be written");
    out_ << header << '\n';
  }
  template <typename... Values>
  void row(const Values&... values) {
    bool first = true;
    ((out_ << (first ? "" : ",") << text(values), first = false), ...);
    out_ << '\n';
  }
  void close() {
    out_.close();
    if (!out_) throw std::runtime_error(path_.string() + ": write failed");
  }
  std::ofstream& stream() { return out_; }

 private:
  static std::string text(double value) { return number_text(value); }
  static std::string text(float value) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
  }
  static std::string text(int value) { return std::to_string(value); }
  static std::string text(std::size_t value) { return std::to_string(value); }
  static std::string text(const std::string& value) { return value; }
  static std::string text(const char* value) { return value; }
  static std::string text(bool value) { return value ? "true" : "false"; }

  std::filesystem::path path_;
  std::ofstream out_;
};

void write_surface_at2(const std::filesystem::path& path, const SiteInput& site,
                       const MotionInput& motion, double dt, const std::vector<double>& surface) {
  std::ofstream out = new_file(path);
  if (!out) throw std::runtime_error(path.string() + ": cannot be written");
  out << "eqlin surface acceleration\n";
  out << (site.title.empty() ? "untitled site" : site.title) << ", motion " << motion.name
      << ", scale " << number_text(motion.scale) << '\n';
  out << "ACCELERATION TIME HISTORY IN UNITS OF G\n";
  out << "NPTS= " << surface.size() << ", DT= " << number_text(dt) << " SEC\n";
  // Five fields of 15 a line, " -1.2345678E-02", as the record files have them.
  for (std::size_t i = 0; i < surface.size(); ++i) {
    char field[32];
    char* end =
        std::to_chars(field, field + sizeof field, surface[i], std::chars_format::scientific, 7)
            .ptr;
    for (char* c = field; c != end; ++c)
      if (*c == 'e') *c = 'E';
    const auto width = static_cast<std::size_t>(end - field);
    out << std::string(width < 15 ? 15 - width : 0, ' ') << std::string_view(field, width)
        << ((i + 1) % 5 == 0 || i + 1 == surface.size() ? "\n" : "");
  }
  out.close();
  if (!out) throw std::runtime_error(path.string() + ": write failed");
}

}  // namespace

std::string number_text(double value) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

SummaryRow summary_of(const MotionInput& motion, const MotionResult& result) {
  return {motion.name,          motion.scale,           result.pga_input_g,
          result.pga_surface_g, result.iteration_count, result.converged};
}

namespace {

// An optional value as a CSV cell: empty when absent.
std::string cell(const std::optional<double>& value) {
  return value ? number_text(*value) : std::string();
}

void write_nonlinear_layers(const std::filesystem::path& path, const Column& column,
                            const std::vector<SoilFit>* fits, const MotionResult& result) {
  std::string header =
      "layer,top_m,thickness_m,model,vs_initial_m_s,strain_max_pct,stress_max_kpa,"
      "strain_residual_pct,stress_ratio";
  if (fits)
    header +=
        ",fit_reference_strain_pct,fit_curvature,fit_modulus_misfit,mrdf_p1,mrdf_p2,mrdf_p3,"
        "fit_damping_misfit_pct";
  CsvFile layers(path, header);
  for (std::size_t m = 0; m < column.layers.size(); ++m) {
    const ComputedLayer& layer = column.layers[m];
    const NonlinearLayerResult& r = result.nonlinear_layers[m];
    if (!fits) {
      layers.row(m + 1, layer.top, layer.thickness, std::string(name_of(layer.model)), layer.vs,
                 100 * r.strain_max, r.stress_max_kpa, 100 * r.strain_residual, r.stress_ratio);
      continue;
    }
    const SoilFit& f = (*fits)[m];
    layers.row(m + 1, layer.top, layer.thickness, std::string(name_of(layer.model)), layer.vs,
               100 * r.strain_max, r.stress_max_kpa, 100 * r.strain_residual, r.stress_ratio,
               cell(f.reference_strain_pct), cell(f.curvature), cell(f.modulus_misfit),
               cell(f.mrdf_p1), cell(f.mrdf_p2), cell(f.mrdf_p3), cell(f.damping_misfit_pct));
  }
  layers.close();
}

}  // namespace

void write_motion_results(const std::filesystem::path& folder, const SiteInput& site,
                          const Column& column, const MotionInput& motion, double dt,
                          const MotionResult& result, const NonlinearColumn* nonlinear) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw std::runtime_error(folder.string() + ": cannot be made: " + error.message());

  if (result.method == Method::nonlinear) {
    write_nonlinear_layers(folder / "layers.csv", column,
                           nonlinear && nonlinear->any_fit ? &nonlinear->fits : nullptr, result);
  } else {
    write_frequency_domain_layers(folder / "layers.csv", column, result);
  }

  CsvFile profile(folder / "profile.csv", "depth_m,pga_g,strain_max_pct,stress_max_kpa,disp_max_m");
  for (const ProfileRow& row : result.profile)
    profile.row(row.depth_m, row.pga_g, 100 * row.strain_max, row.stress_max_kpa, row.disp_max_m);
  profile.close();

  CsvFile spectra(folder / "spectra.csv", "period_s,input_psa_g,surface_psa_g,ratio");
  for (const SpectrumRow& row : result.spectra)
    spectra.row(row.period_s, row.input_psa_g, row.surface_psa_g,
                row.surface_psa_g / row.input_psa_g);
  spectra.close();

  CsvFile transfer(folder / "transfer.csv", "frequency_hz,tf_abs");
  for (std::size_t j = 0; j < result.transfer_abs.size(); ++j)
    transfer.row(result.transfer_frequency_hz.empty()
                     ? static_cast<double>(j) * result.frequency_step_hz
                     : result.transfer_frequency_hz[j],
                 result.transfer_abs[j]);
  transfer.close();

  if (result.method == Method::nonlinear) {
    CsvFile loops(folder / "loops.csv", "time_s,layer,strain_pct,stress_kpa");
    for (const LoopPoint& point : result.loops)
      // 100 times a float stays a float, written with its own shortest digits.
      loops.row(point.time_s, point.layer + 1, 100 * point.strain, point.stress_kpa);
    loops.close();
  } else {
    CsvFile iterations(folder / "iterations.csv",
                       "iteration,max_change_modulus,max_change_damping");
    for (const IterationRow& row : result.iterations)
      iterations.row(row.iteration, row.change_modulus, row.change_damping);
    iterations.close();
  }

  write_surface_at2(folder / "surface.at2", site, motion, dt, result.surface_g);
}

void write_frequency_domain_layers(const std::filesystem::path& path, const Column& column,
                                   const MotionResult& result) {
  CsvFile layers(path,
                 "layer,top_m,thickness_m,model,vs_initial_m_s,strain_max_pct,strain_eff_pct,"
                 "modulus_ratio,damping_pct,vs_final_m_s,stress_max_kpa");
  for (std::size_t m = 0; m < column.layers.size(); ++m) {
    const ComputedLayer& layer = column.layers[m];
    const LayerResult& r = result.layers[m];
    layers.row(m + 1, layer.top, layer.thickness, std::string(name_of(layer.model)), layer.vs,
               100 * r.strain_max, 100 * r.strain_eff, r.modulus_ratio, 100 * r.damping,
               layer.vs * std::sqrt(r.modulus_ratio), r.modulus_ratio * layer.gmax * r.strain_max);
  }
  layers.close();
}

void write_summary(const std::filesystem::path& folder, const std::vector<SummaryRow>& rows,
                   const std::vector<const MotionResult*>& results) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw std::runtime_error(folder.string() + ": cannot be made: " + error.message());
  CsvFile summary(folder / "summary.csv",
                  "motion,scale,pga_input_g,pga_surface_g,iterations,converged");
  for (const SummaryRow& row : rows)
    summary.row(row.motion, row.scale, row.pga_input_g, row.pga_surface_g, row.iterations,
                row.converged);
  summary.close();
  if (results.size() < 2) return;

  CsvFile suite(folder / "suite.csv", "period_s,median_surface_psa_g,log_std,median_ratio");
  const std::size_t periods = results.front()->spectra.size();
  const double count = static_cast<double>(results.size());
  for (std::size_t p = 0; p < periods; ++p) {
    double sum = 0, sum_ratio = 0;
    for (const MotionResult* r : results) {
      sum += std::log(r->spectra[p].surface_psa_g);
      sum_ratio += std::log(r->spectra[p].surface_psa_g / r->spectra[p].input_psa_g);
    }
    const double mean = sum / count;
    double squares = 0;
    for (const MotionResult* r : results)
      squares += std::pow(std::log(r->spectra[p].surface_psa_g) - mean, 2);
    suite.row(results.front()->spectra[p].period_s, std::exp(mean),
              std::sqrt(squares / (count - 1)), std::exp(sum_ratio / count));
  }
  suite.close();
}

}  // namespace eqlin
