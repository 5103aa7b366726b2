#include "eqlin/result_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <system_error>

#include "eqlin/processor_loan.h"
#include "eqlin/suite_statistics.h"

#include "eqlin/input_error.h"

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
    if (!out_) throw WriteError(path_.string() + ": cannot be written");
    out_ << header << '\n';
  }
  template <typename... Values>
  void row(const Values&... values) {
    bool first = true;
    ((out_ << (first ? "" : ",") << text(values), first = false), ...);
    out_ << '\n';
  }
  void row_of(const std::vector<double>& values) {
    for (std::size_t i = 0; i < values.size(); ++i)
      out_ << (i ? "," : "") << number_text(values[i]);
    out_ << '\n';
  }
  void close() {
    out_.close();
    if (!out_) throw WriteError(path_.string() + ": write failed");
  }

 private:
  static std::string text(double value) { return number_text(value); }
  static std::string text(float value) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
  }
  static std::string text(int value) { return std::to_string(value); }
  static std::string text(std::size_t value) { return std::to_string(value); }
  static std::string text(const std::string& value) { return csv_field(value); }
  static std::string text(const char* value) { return csv_field(value); }
  static std::string text(bool value) { return value ? "true" : "false"; }

  std::filesystem::path path_;
  std::ofstream out_;
};

std::string suite_file_name(const std::string& group) {
  // Appended rather than added: GCC 12 warns of a false overlap in "suite_" + group.
  return group.empty() ? std::string("suite.csv") : std::string("suite_").append(group) + ".csv";
}

// A column's name at one damping of the spectra: "surface_psa_g" where there is one,
// "surface_psa_g_2pct" where there are several.
std::string damping_column(const std::string& quantity, const std::vector<double>& dampings,
                           std::size_t d) {
  return dampings.size() == 1 ? quantity : quantity + "_" + damping_label(dampings[d]);
}

void write_spectra(const std::filesystem::path& path, const ResponseSpectra& spectra) {
  std::string header = "period_s";
  for (std::size_t d = 0; d < spectra.dampings.size(); ++d)
    for (const char* quantity : {"input_psa_g", "surface_psa_g", "ratio"})
      header.append(",").append(damping_column(quantity, spectra.dampings, d));
  CsvFile file(path, header);
  std::vector<double> row;
  for (std::size_t p = 0; p < spectra.periods_s.size(); ++p) {
    row.assign(1, spectra.periods_s[p]);
    for (std::size_t d = 0; d < spectra.dampings.size(); ++d) {
      const double input = spectra.input_psa_g[d][p], surface = spectra.surface_psa_g[d][p];
      row.insert(row.end(), {input, surface, surface / input});
    }
    file.row_of(row);
  }
  file.close();
}

// fas.csv: the frequency, then the raw spectra (input, surface, each depth), then the smoothed.
void write_fourier_spectra(const std::filesystem::path& path,
                           const std::vector<double>& output_depths,
                           const FourierSpectra& fourier) {
  std::string header = "frequency_hz,input_fas_g_s,surface_fas_g_s";
  for (const double depth : output_depths) header += ",fas_" + number_text(depth) + "m_g_s";
  header += ",input_fas_smoothed_g_s,surface_fas_smoothed_g_s";
  for (const double depth : output_depths)
    header += ",fas_smoothed_" + number_text(depth) + "m_g_s";
  CsvFile file(path, header);
  const std::size_t bins = fourier.amplitude_g_s.empty() ? 0 : fourier.amplitude_g_s[0].size();
  std::vector<double> row;
  for (std::size_t k = 0; k < bins; ++k) {
    row.assign(1, static_cast<double>(k) * fourier.frequency_step_hz);
    for (const std::vector<double>& series : fourier.amplitude_g_s) row.push_back(series[k]);
    for (const std::vector<double>& series : fourier.smoothed_g_s) row.push_back(series[k]);
    file.row_of(row);
  }
  file.close();
}

void write_histories(const std::filesystem::path& folder, double dt,
                     const std::vector<DepthHistory>& histories) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw WriteError(folder.string() + ": cannot be made: " + error.message());
  for (const DepthHistory& history : histories) {
    CsvFile file(folder / history_file_name(history.depth_m),
                 "time_s,acceleration_g,velocity_m_s,displacement_m,strain_pct,stress_kpa");
    for (std::size_t k = 0; k < history.acceleration_g.size(); ++k)
      file.row(static_cast<double>(k) * dt, history.acceleration_g[k], history.velocity_m_s[k],
               history.displacement_m[k], 100 * history.strain[k], history.stress_kpa[k]);
    file.close();
  }
}

void write_surface_at2(const std::filesystem::path& path, const SiteInput& site,
                       const MotionInput& motion, double dt, const std::vector<double>& surface) {
  std::ofstream out = new_file(path);
  if (!out) throw WriteError(path.string() + ": cannot be written");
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
  if (!out) throw WriteError(path.string() + ": write failed");
}

}  // namespace

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string number_text(double value) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

SummaryRow summary_of(const MotionInput& motion, const MotionResult& result) {
  return {motion.name,
          motion.scale,
          result.pga_input_g,
          result.pga_surface_g,
          result.iteration_count,
          result.converged,
          result.input_intensity,
          result.surface_intensity,
          motion.group,
          result.rvt.has_value()};
}

std::string damping_label(double damping) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6gpct", 100 * damping);
  return text;
}

std::string history_file_name(double depth) {
  return number_text(depth) + ".csv";
}

namespace {

// An optional value as a CSV cell: empty when absent.
std::string cell(const std::optional<double>& value) {
  return value ? number_text(*value) : std::string();
}

// The strain (percent) at which the curves' G/Gmax first passes 0.5: a scan of 20 strains a
// decade from 1e-6 % to 100 %, then bisection in log strain inside the step that passes it.
std::optional<double> half_modulus_strain_pct(const CurveModel& curves) {
  constexpr double lowest = -6, highest = 2, per_decade = 20;
  double below = lowest;
  for (double exponent = lowest + 1 / per_decade; exponent <= highest + 1e-9;
       exponent += 1 / per_decade) {
    if (curves.at(std::pow(10.0, exponent)).modulus_ratio > 0.5) {
      below = exponent;
      continue;
    }
    double above = exponent;
    for (int step = 0; step < 60; ++step) {
      const double middle = (below + above) / 2;
      (curves.at(std::pow(10.0, middle)).modulus_ratio > 0.5 ? below : above) = middle;
    }
    return std::pow(10.0, (below + above) / 2);
  }
  return std::nullopt;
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
  if (error) throw WriteError(folder.string() + ": cannot be made: " + error.message());

  // Each file on its own, over the processors lent (the bytes of each are its own); a failure
  // is reported as the first file in this order that failed.
  std::vector<std::function<void()>> files;
  files.emplace_back([&] {
    if (result.method == Method::nonlinear)
      write_nonlinear_layers(folder / "layers.csv", column,
                             nonlinear && nonlinear->any_fit ? &nonlinear->fits : nullptr, result);
    else
      write_frequency_domain_layers(folder / "layers.csv", column, result);
  });
  files.emplace_back([&] {
    CsvFile profile(folder / "profile.csv",
                    "depth_m,pga_g,strain_max_pct,stress_max_kpa,disp_max_m");
    for (const ProfileRow& row : result.profile)
      profile.row(row.depth_m, row.pga_g, 100 * row.strain_max, row.stress_max_kpa, row.disp_max_m);
    profile.close();
  });
  files.emplace_back([&] { write_spectra(folder / "spectra.csv", result.spectra); });
  files.emplace_back([&] {
    CsvFile transfer(folder / "transfer.csv", "frequency_hz,tf_abs");
    for (std::size_t j = 0; j < result.transfer_abs.size(); ++j)
      transfer.row(result.transfer_frequency_hz.empty()
                       ? static_cast<double>(j) * result.frequency_step_hz
                       : result.transfer_frequency_hz[j],
                   result.transfer_abs[j]);
    transfer.close();
  });
  files.emplace_back([&] {
    if (result.method == Method::nonlinear) {
      CsvFile loops(folder / "loops.csv", "time_s,layer,strain_pct,stress_kpa");
      for (const LoopPoint& point : result.loops)
        // 100 times a float stays a float, written with its own shortest digits.
        loops.row(point.time_s, point.layer + 1, 100 * point.strain, point.stress_kpa);
      loops.close();
    } else {
      CsvFile iterations(folder / "iterations.csv",
                         "iteration,max_change_modulus,max_change_damping,error_bound");
      for (const IterationRow& row : result.iterations)
        iterations.row(row.iteration, row.change_modulus, row.change_damping, row.error_bound);
      iterations.close();
    }
  });
  if (result.rvt) {
    // An RVT motion has no time series: its Fourier spectra stand where the surface record
    // would.
    files.emplace_back([&] {
      CsvFile fas(folder / "fas.csv", "frequency_hz,input_fas_g_s,surface_fas_g_s");
      const RvtSpectra& spectra = *result.rvt;
      for (std::size_t k = 0; k < spectra.frequency_hz.size(); ++k)
        fas.row(spectra.frequency_hz[k], spectra.input_fas_g_s[k], spectra.surface_fas_g_s[k]);
      fas.close();
    });
  } else {
    files.emplace_back(
        [&] { write_surface_at2(folder / "surface.at2", site, motion, dt, result.surface_g); });
    files.emplace_back(
        [&] { write_fourier_spectra(folder / "fas.csv", site.output_depths, result.fourier); });
    if (!result.histories.empty())
      files.emplace_back([&] { write_histories(folder / "histories", dt, result.histories); });
  }
  std::vector<std::exception_ptr> failures(files.size());
  ProcessorLoan::process().borrow(files.size()).run(files.size(), [&](std::size_t f, unsigned) {
    try {
      files[f]();
    } catch (...) {
      failures[f] = std::current_exception();
    }
  });
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

void write_frequency_domain_layers(const std::filesystem::path& path, const Column& column,
                                   const MotionResult& result) {
  std::string header =
      "layer,top_m,thickness_m,model,vs_initial_m_s,strain_max_pct,strain_eff_pct,"
      "modulus_ratio,damping_pct,vs_final_m_s,stress_max_kpa,stress_mean_kpa,"
      "reference_strain_pct,dmin_pct,shear_strength_kpa,stress_ratio";
  const bool by_frequency = result.method == Method::frequency_dependent;
  if (by_frequency) {
    header += ",modulus_ratio_lowest,damping_pct_lowest";
    for (const double hz : frequency_dependent_hz) {
      const std::string at = number_text(hz) + "hz";
      header.append(",modulus_ratio_").append(at).append(",damping_pct_").append(at);
    }
  }
  CsvFile layers(path, header);
  for (std::size_t m = 0; m < column.layers.size(); ++m) {
    const ComputedLayer& layer = column.layers[m];
    const LayerResult& r = result.layers[m];
    const CurveFacts curves = curve_facts(layer);
    const std::optional<double> strength =
        layer.shear_strength_kpa > 0 ? std::optional(layer.shear_strength_kpa) : std::nullopt;
    const std::optional<double> ratio =
        strength ? std::optional(r.stress_max_kpa / *strength) : std::nullopt;
    if (!by_frequency) {
      layers.row(m + 1, layer.top, layer.thickness, std::string(name_of(layer.model)), layer.vs,
                 100 * r.strain_max, 100 * r.strain_eff, r.modulus_ratio, 100 * r.damping,
                 r.vs_final_m_s, r.stress_max_kpa, cell(curves.stress_mean_kpa),
                 cell(curves.reference_strain_pct), cell(curves.dmin_pct), cell(strength),
                 cell(ratio));
      continue;
    }
    const auto& f = r.at_frequencies;
    layers.row(m + 1, layer.top, layer.thickness, std::string(name_of(layer.model)), layer.vs,
               100 * r.strain_max, 100 * r.strain_eff, r.modulus_ratio, 100 * r.damping,
               r.vs_final_m_s, r.stress_max_kpa, cell(curves.stress_mean_kpa),
               cell(curves.reference_strain_pct), cell(curves.dmin_pct), cell(strength),
               cell(ratio), f[0].modulus_ratio, 100 * f[0].damping, f[1].modulus_ratio,
               100 * f[1].damping, f[2].modulus_ratio, 100 * f[2].damping, f[3].modulus_ratio,
               100 * f[3].damping);
  }
  layers.close();
}

CurveFacts curve_facts(const ComputedLayer& layer) {
  CurveFacts facts;
  if (!layer.curves) return facts;
  if (layer.stress_mean > 0) facts.stress_mean_kpa = layer.stress_mean;
  facts.dmin_pct = 100 * layer.curves->at(0).damping;
  if (const auto hyperbola = layer.curves->hyperbola()) {
    facts.reference_strain_pct = hyperbola->reference_strain_pct;
  } else if (layer.model == CurveKind::curves) {
    // A table's reference strain: where its G/Gmax passes 0.5, linear in log strain as the
    // table is read; none where it stays above.
    facts.reference_strain_pct = half_modulus_strain_pct(*layer.curves);
  }
  return facts;
}

std::vector<std::string> write_summary(const std::filesystem::path& folder,
                                       const std::vector<SummaryRow>& rows,
                                       const std::vector<const MotionResult*>& results) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw WriteError(folder.string() + ": cannot be made: " + error.message());
  CsvFile summary(folder / "summary.csv",
                  "motion,scale,pga_input_g,pga_surface_g,iterations,converged,arias_input_m_s,"
                  "arias_surface_m_s,d5_75_input_s,d5_75_surface_s,d5_95_input_s,d5_95_surface_s,"
                  "group");
  for (const SummaryRow& row : rows) {
    if (row.rvt) {
      // Arias intensity and significant durations are a time series' measures.
      summary.row(row.motion, row.scale, row.pga_input_g, row.pga_surface_g, row.iterations,
                  row.converged, "", "", "", "", "", "", row.group);
      continue;
    }
    summary.row(row.motion, row.scale, row.pga_input_g, row.pga_surface_g, row.iterations,
                row.converged, row.input.arias_m_s, row.surface.arias_m_s, row.input.d5_75_s,
                row.surface.d5_75_s, row.input.d5_95_s, row.surface.d5_95_s, row.group);
  }
  summary.close();

  // The motions of each group in the order of the file, the groups in the order they first
  // appear; a suite's statistics take two motions at least.
  std::vector<std::string> groups;
  for (const SummaryRow& row : rows)
    if (std::find(groups.begin(), groups.end(), row.group) == groups.end())
      groups.push_back(row.group);
  std::vector<std::string> written;
  for (const std::string& group : groups) {
    std::vector<const MotionResult*> members;
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].group == group) members.push_back(results[i]);
    if (members.size() < 2) continue;
    const std::string name = suite_file_name(group);
    const std::vector<double>& dampings = members.front()->spectra.dampings;
    std::string header = "period_s";
    for (std::size_t d = 0; d < dampings.size(); ++d)
      for (const char* quantity : {"median_surface_psa_g", "log_std", "median_ratio"})
        header.append(",").append(damping_column(quantity, dampings, d));
    CsvFile suite(folder / name, header);
    std::vector<std::vector<SuiteRow>> statistics;
    for (std::size_t d = 0; d < dampings.size(); ++d)
      statistics.push_back(suite_statistics(members, d));
    std::vector<double> row;
    for (std::size_t p = 0; p < statistics.front().size(); ++p) {
      row.assign(1, statistics.front()[p].period_s);
      for (const std::vector<SuiteRow>& at_damping : statistics)
        row.insert(row.end(), {at_damping[p].median_surface_psa_g, at_damping[p].log_std,
                               at_damping[p].median_ratio});
      suite.row_of(row);
    }
    suite.close();
    written.push_back(name);
  }
  return written;
}

namespace {

constexpr std::string_view lock_name = ".eqlin.lock";
constexpr std::string_view partial_name = ".eqlin.partial";
constexpr std::string_view summary_name = "summary.csv";
constexpr std::string_view suite_prefix = "suite";

std::string reason(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// Removes `path` (a file or a folder) if it is there.
void remove_entry(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (error) throw WriteError(path.string() + ": cannot be removed: " + error.message());
}

// Renames `from` to `to`; a missing `from` is nothing to do when `may_be_missing`.
void move_entry(const std::filesystem::path& from, const std::filesystem::path& to,
                bool may_be_missing) {
  std::error_code error;
  std::filesystem::rename(from, to, error);
  if (error && !(may_be_missing && error == std::errc::no_such_file_or_directory))
    throw WriteError(to.string() + ": cannot be moved into place: " + error.message());
}

// suite.csv, suite_GROUP.csv: what the results folder's suite files are named.
bool is_suite_file_name(std::string_view name) {
  return name.starts_with(suite_prefix) && name.ends_with(".csv") &&
         (name == "suite.csv" || name.substr(suite_prefix.size()).starts_with("_"));
}

}  // namespace

bool is_reserved_motion_name(std::string_view name) {
  for (const std::string_view reserved :
       {std::string_view(), std::string_view("."), std::string_view(".."), lock_name, partial_name,
        summary_name, jobs_folder_name, variation_folder_name})
    if (name == reserved) return true;
  return is_suite_file_name(name);
}

ResultsFolder::ResultsFolder(std::filesystem::path folder)
    : folder_(std::move(folder)), partial_(folder_ / partial_name) {
  std::error_code error;
  made_here_ = !std::filesystem::exists(folder_, error);
  std::filesystem::create_directories(folder_, error);
  if (error) throw WriteError(folder_.string() + ": cannot be made: " + error.message());
  const std::filesystem::path lock = folder_ / lock_name;
  lock_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock_ < 0) throw WriteError(lock.string() + ": cannot be made: " + reason(errno));
  if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
    const int failure = errno;
    ::close(lock_);
    if (failure == EWOULDBLOCK)
      throw FolderInUse(folder_.string() + ": another eqlin run is writing its results there");
    throw WriteError(lock.string() + ": cannot be locked: " + reason(failure));
  }
  try {
    remove_entry(folder_ / summary_name);
    // Every suite file of an earlier run: its groups may not be this run's.
    std::vector<std::filesystem::path> suites;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error))
      if (is_suite_file_name(entry.path().filename().string())) suites.push_back(entry.path());
    if (error) throw WriteError(folder_.string() + ": cannot be listed: " + error.message());
    for (const std::filesystem::path& suite : suites) remove_entry(suite);
    remove_entry(partial_);  // the drafts of a run that was stopped
    for (const char* drafts : {"new", "old"}) {
      std::filesystem::create_directories(partial_ / drafts, error);
      if (error)
        throw WriteError((partial_ / drafts).string() + ": cannot be made: " + error.message());
    }
  } catch (...) {
    ::close(lock_);
    throw;
  }
}

ResultsFolder::~ResultsFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(partial_, ignored);
  // A folder this run made and wrote nothing into (a motion failed before any was complete)
  // goes again, so that a failed run leaves nothing behind; its lock file goes first, while the
  // lock is still held.
  bool only_the_lock = made_here_;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ignored))
    only_the_lock = only_the_lock && entry.path().filename() == lock_name;
  if (only_the_lock) {
    std::filesystem::remove(folder_ / lock_name, ignored);
    std::filesystem::remove(folder_, ignored);
  }
  ::close(lock_);
}

std::filesystem::path ResultsFolder::draft_of(const std::string& name) const {
  return partial_ / "new" / name;
}

void ResultsFolder::publish_motion(const std::string& name) const {
  const std::filesystem::path final_place = folder_ / name, earlier = partial_ / "old" / name;
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::symlink_status(final_place, error)) &&
      !std::filesystem::is_directory(final_place, error))
    throw WriteError(final_place.string() +
                     ": is in the way of the motion's folder (not a folder)");
  // Swapped in one step where the file system can, so that the motion's folder is never absent;
  // the earlier run's then sits where the draft was.
  const std::filesystem::path draft = draft_of(name);
  if (::renameat2(AT_FDCWD, draft.c_str(), AT_FDCWD, final_place.c_str(), RENAME_EXCHANGE) == 0) {
    std::filesystem::remove_all(draft, error);  // what is left goes with the drafts
    return;
  }
  // Otherwise: a folder cannot be renamed over one that holds files, so the earlier run's goes
  // aside first.
  move_entry(final_place, earlier, true);
  move_entry(draft, final_place, false);
  std::filesystem::remove_all(earlier, error);  // what is left goes with the drafts
}

void ResultsFolder::publish_summary(const std::vector<SummaryRow>& rows,
                                    const std::vector<const MotionResult*>& results,
                                    const SuiteWriter& suite_writer) const {
  // summary.csv last: once it is there, the run is complete.
  for (const std::string& suite : write_summary(partial_, rows, results)) {
    if (suite_writer) suite_writer(partial_ / suite, suite);
    move_entry(partial_ / suite, folder_ / suite, false);
  }
  move_entry(partial_ / summary_name, folder_ / summary_name, false);
}

}  // namespace eqlin
