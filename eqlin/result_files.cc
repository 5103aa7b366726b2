#include "eqlin/result_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <system_error>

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
  if (error) throw WriteError(folder.string() + ": cannot be made: " + error.message());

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
               r.vs_final_m_s, r.stress_max_kpa);
  }
  layers.close();
}

void write_summary(const std::filesystem::path& folder, const std::vector<SummaryRow>& rows,
                   const std::vector<const MotionResult*>& results) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw WriteError(folder.string() + ": cannot be made: " + error.message());
  CsvFile summary(folder / "summary.csv",
                  "motion,scale,pga_input_g,pga_surface_g,iterations,converged");
  for (const SummaryRow& row : rows)
    summary.row(row.motion, row.scale, row.pga_input_g, row.pga_surface_g, row.iterations,
                row.converged);
  summary.close();
  if (results.size() < 2) return;

  CsvFile suite(folder / "suite.csv", "period_s,median_surface_psa_g,log_std,median_ratio");
  for (const SuiteRow& row : suite_statistics(results))
    suite.row(row.period_s, row.median_surface_psa_g, row.log_std, row.median_ratio);
  suite.close();
}

namespace {

constexpr std::string_view lock_name = ".eqlin.lock";
constexpr std::string_view partial_name = ".eqlin.partial";
constexpr std::string_view summary_name = "summary.csv";
constexpr std::string_view suite_name = "suite.csv";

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

}  // namespace

bool is_reserved_motion_name(std::string_view name) {
  for (const std::string_view reserved :
       {std::string_view(), std::string_view("."), std::string_view(".."), lock_name, partial_name,
        summary_name, suite_name})
    if (name == reserved) return true;
  return false;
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
    remove_entry(folder_ / suite_name);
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
                                    const std::vector<const MotionResult*>& results) const {
  write_summary(partial_, rows, results);
  // summary.csv last: once it is there, the run is complete.
  move_entry(partial_ / suite_name, folder_ / suite_name, true);
  move_entry(partial_ / summary_name, folder_ / summary_name, false);
}

}  // namespace eqlin
