#include "eqlin/run_eqlin.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "eqlin/analysis_file.h"
#include "eqlin/column.h"
#include "eqlin/command_line.h"
#include "eqlin/input_error.h"
#include "eqlin/motion_record.h"
#include "eqlin/nonlinear_method.h"
#include "eqlin/processor_loan.h"
#include "eqlin/realizations.h"
#include "eqlin/result_files.h"
#include "eqlin/rvt_motion.h"
#include "eqlin/site_analysis.h"
#include "eqlin/time/band_limited.h"

namespace eqlin {

namespace {

unsigned processors_available() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A motion as the analyses take it: an RVT motion built (a target that cannot be matched is
// an input error, found before anything is written), or a record read, scaled and checked
// against the method's time step and the memory budget.
void prepare_motion(const SiteInput& site, const Column& column,
                    const std::filesystem::path& analysis_file, bool time_domain,
                    MotionInput& motion, MotionRecord& record, RvtMotion& rvt_motion) {
  if (motion.rvt) {
    rvt_motion = build_rvt_motion(motion, column, analysis_file.string());
    record = MotionRecord(0.0, std::vector<double>{}, rvt_motion.source);
    return;
  }
  record = read_motion_record(motion.file, {motion.units, motion.dt});
  // The summary reports the scale that gives the target.
  if (motion.target_pga_g) motion.scale = *motion.target_pga_g / peak_abs(record.acceleration_g);
  for (double& a : record.acceleration_g) a *= motion.scale;
  if (time_domain && site.analysis.time_step > record.dt * (1 + 1e-9))
    throw InputError(analysis_file.string() + ": analysis: time_step " +
                     fixed(site.analysis.time_step, 6) + " s is longer than the interval of " +
                     motion.file.string() + " (" + fixed(record.dt, 6) +
                     " s): the integration step must not pass the record's");
  // Before the results folder is made: a motion past the memory budget writes nothing.
  require_memory_within_budget(column, site.analysis, record, site.output_depths.size());
}

std::string finished_line(const MotionInput& motion, const MotionResult& result, Method method) {
  std::string line = motion.name + ": ";
  if (method == Method::linear) {
    line += "linear";
  } else if (method == Method::nonlinear) {
    line += "nonlinear, " + std::to_string(result.steps) + " steps, " +
            fixed(result.iterations_per_step, 2) + " iterations a step (most " +
            std::to_string(result.iteration_count) + ")";
    if (!result.converged)
      line += " (" + std::to_string(result.unconverged_steps) + " steps NOT CONVERGED)";
  } else {
    const IterationRow& last = result.iterations.back();
    line +=
        std::to_string(last.iteration) + " iterations, error bound " + fixed(last.error_bound, 4);
    if (!result.converged) line += " (NOT CONVERGED)";
  }
  line += ", PGA " + fixed(result.pga_input_g, 3) + " g input, " + fixed(result.pga_surface_g, 3) +
          " g surface";
  if (result.rvt && result.rvt->worst_misfit > 0)
    line += " (RVT; its target spectrum matched within " +
            fixed(100 * result.rvt->worst_misfit, 2) + " %)";
  else if (result.rvt)
    line += " (RVT)";
  return line;
}

void release_series(MotionResult& result) {
  for (auto* series : {&result.surface_g, &result.transfer_abs, &result.transfer_frequency_hz})
    std::vector<double>().swap(*series);
  std::vector<DepthHistory>().swap(result.histories);
  std::vector<LoopPoint>().swap(result.loops);
  result.fourier = {};
}

// A line for each motion and layer whose peak stress passes the strength its file gives.
std::vector<std::string> strength_warnings(const SiteInput& site, const Column& column,
                                           const std::vector<MotionResult>& results) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < results.size(); ++i)
    for (std::size_t m = 0; m < results[i].layers.size(); ++m) {
      const ComputedLayer& layer = column.layers[m];
      const double stress = results[i].layers[m].stress_max_kpa;
      if (!(layer.shear_strength_kpa > 0) || !(stress > layer.shear_strength_kpa)) continue;
      lines.push_back(site.motions[i].name + ": layer " + std::to_string(layer.input_layer + 1) +
                      " (computed layer " + std::to_string(m + 1) + ", " + fixed(layer.top, 2) +
                      " to " + fixed(layer.top + layer.thickness, 2) + " m) carries " +
                      fixed(stress, 1) + " kPa, " + fixed(stress / layer.shear_strength_kpa, 2) +
                      " times its strength of " + fixed(layer.shear_strength_kpa, 1) +
                      " kPa: the soil would fail there, beyond what an equivalent-linear "
                      "analysis represents (stress_ratio in layers.csv)");
    }
  return lines;
}

// The whole run but the check of `out`.
int run_analysis(std::span<const std::string> arguments, std::ostream& out, std::ostream& err) {
  CommandLine command;
  SiteInput site;
  Column column;
  NonlinearColumn nonlinear;
  std::vector<MotionRecord> records;
  std::vector<RvtMotion> rvt_motions;  // one per motion; empty for a record
  try {
    command = parse_command_line(arguments);
    if (command.help) {
      out << help_text;
      return exit_done;
    }
    if (command.version) {
      out << version_text;
      return exit_done;
    }
    // The threads the analyses may borrow start while the input is read (set_idle).
    ProcessorLoan::process().set_idle((command.jobs ? command.jobs : processors_available()) - 1);
    site = read_analysis_file(command.analysis_file);
    column = build_column(site, command.analysis_file.string());
    if (command.realization || command.keep_realizations || command.list_realization_jobs ||
        command.realization_job) {
      const std::string option = command.realization         ? "--realization"
                                 : command.keep_realizations ? "--keep-realizations"
                                 : command.realization_job   ? "--realization-job"
                                                             : "--list-realization-jobs";
      if (!site.variation)
        throw InputError(command.analysis_file.string() + ": " + option +
                         " needs a [variation] table in the analysis file");
    }
    if (command.realization_job && (command.realization_job->first > site.motions.size() ||
                                    command.realization_job->second > site.variation->realizations))
      throw InputError("eqlin: --realization-job " +
                       std::to_string(command.realization_job->first) + ":" +
                       std::to_string(command.realization_job->second) +
                       ": the file has motions 1 to " + std::to_string(site.motions.size()) +
                       " and realisations 1 to " + std::to_string(site.variation->realizations));
    if (command.list_inputs) {
      // Relative to the analysis file's folder where they lie inside it, as the file names them.
      const std::filesystem::path base = command.analysis_file.parent_path();
      const auto shown_path = [&](const std::filesystem::path& path) {
        const std::filesystem::path relative = path.lexically_relative(base);
        return relative.empty() || *relative.begin() == ".." ? path.string() : relative.string();
      };
      out << command.analysis_file.filename().string() << '\n';
      // A point source reads no file.
      for (const MotionInput& motion : site.motions) {
        const std::filesystem::path read = !motion.rvt ? motion.file
                                           : motion.rvt->kind == RvtKind::fas
                                               ? motion.rvt->fas_file
                                               : motion.rvt->target_file;
        if (!motion.rvt || motion.rvt->kind != RvtKind::point_source)
          out << shown_path(read) << '\n';
      }
      return exit_done;
    }
    if (command.realization) {
      // One realisation run as the profile it is: its results are those of a single profile.
      if (*command.realization > site.variation->realizations)
        throw InputError("eqlin: --realization " + std::to_string(*command.realization) +
                         ": the file's [variation] has realisations 0 to " +
                         std::to_string(site.variation->realizations));
      const auto layers = realization_of(site, *command.realization);
      column = realized_column(site, layers, command.analysis_file.string());
      site = realized_site(site, layers);
    }
    const bool time_domain = site.analysis.method == Method::nonlinear;
    if (time_domain)
      nonlinear = build_nonlinear_column(site, column, command.analysis_file.string());
    // Each motion read and checked on its own, over the processors lent: a suite of a hundred
    // records read one after another held back every worker. The first motion in the file's
    // order that fails is the one reported, as when they were read in turn.
    const std::size_t motions = site.motions.size();
    records.resize(motions);
    rvt_motions.resize(motions);
    std::vector<std::exception_ptr> unreadable(motions);
    ProcessorLoan::process().borrow(motions).run(motions, [&](std::size_t m, unsigned) {
      try {
        prepare_motion(site, column, command.analysis_file, time_domain, site.motions[m],
                       records[m], rvt_motions[m]);
      } catch (...) {
        unreadable[m] = std::current_exception();
      }
    });
    for (const std::exception_ptr& failure : unreadable)
      if (failure) std::rethrow_exception(failure);
  } catch (const InputError& e) {
    err << e.what() << '\n';
    return exit_input_error;
  }

  std::filesystem::path folder = command.output_folder.value_or(command.analysis_file);
  if (!command.output_folder) folder.replace_extension(".out");
  if (command.list_realization_jobs && site.variation) {
    // The realisations the folder lacks, for the runs on other machines; nothing is written.
    const std::uint64_t fingerprint = inputs_fingerprint(command.analysis_file, site);
    for (std::size_t r = 1; r <= site.variation->realizations; ++r)
      for (std::size_t m = 0; m < site.motions.size(); ++m) {
        const std::filesystem::path file = realization_job_file(site.motions[m].name, r);
        if (read_summary_file(folder / file, fingerprint)) continue;
        out << m + 1 << '\t' << r << '\t' << file.string() << '\n';
      }
    return exit_done;
  }
  std::optional<ResultsFolder> results_folder;
  try {
    // One realisation run for another machine writes its own job file only, by a rename, and
    // takes no lock: several run side by side in one folder there.
    if (!command.realization_job) results_folder.emplace(folder);
  } catch (const FolderInUse& e) {
    err << "eqlin: " << e.what() << '\n';
    return exit_input_error;
  } catch (const WriteError& e) {
    err << "eqlin: write failure: " << e.what() << '\n';
    return exit_write_failed;
  }

  const std::size_t motions = site.motions.size();
  // With [variation] every motion runs on every realisation, the given profile (realisation
  // 0) first: jobs r * motions + m. Realisation 0's results are the motions' folders; the
  // others leave their summaries in .eqlin.jobs/, where a later run finds them done.
  const std::size_t realizations = site.variation ? site.variation->realizations : 0;
  const std::size_t jobs = motions * (realizations + 1);
  const std::uint64_t fingerprint =
      site.variation ? inputs_fingerprint(command.analysis_file, site) : 0;
  const std::filesystem::path jobs_folder = folder / jobs_folder_name;
  const std::vector<double> depths =
      site.variation ? statistics_depths(site) : std::vector<double>{};
  const auto job_file = [&](std::size_t m, std::size_t r) {
    return folder / realization_job_file(site.motions[m].name, r);
  };
  const auto kept_folder = [&](std::size_t m, std::size_t r) {
    char name[32];
    std::snprintf(name, sizeof name, "r%06zu", r);
    return jobs_folder / site.motions[m].name / name;
  };
  if (site.variation && !command.realization_job) {
    try {
      write_realizations(folder / variation_folder_name / "realizations.csv", site);
    } catch (const WriteError& e) {
      err << "eqlin: write failure: " << e.what() << '\n';
      return exit_write_failed;
    }
  }
  std::vector<MotionResult> results(motions);
  std::vector<std::exception_ptr> failures(jobs);
  std::mutex print_lock;
  std::atomic<std::size_t> next{0}, done{0};
  std::atomic<bool> unconverged_realizations{false};
  std::atomic<std::size_t> already_finished{0};
  const auto work = [&] {
    for (std::size_t j; (j = next++) < jobs;) {
      const std::size_t m = j % motions, r = j / motions;
      // One realisation of one motion, for a run that spreads them over machines.
      if (command.realization_job &&
          (m + 1 != command.realization_job->first || r != command.realization_job->second))
        continue;
      const MotionInput& motion = site.motions[m];
      try {
        IterationProgress progress;
        time::StepProgress step_progress;
        if (command.verbose && r == 0) {
          step_progress = [&](std::size_t finished, std::size_t total) {
            const std::lock_guard lock(print_lock);
            out << motion.name << ": step " << finished << " of " << total << '\n' << std::flush;
          };
          progress = [&](const IterationRow& row) {
            const std::lock_guard lock(print_lock);
            out << motion.name << ": iteration " << row.iteration << ", change G "
                << fixed(row.change_modulus, 4) << ", damping " << fixed(row.change_damping, 4)
                << ", error bound " << fixed(row.error_bound, 4) << '\n'
                << std::flush;
          };
        }
        // A realisation already finished, by this run's inputs, is not run again.
        if (r > 0 && read_summary_file(job_file(m, r), fingerprint) &&
            (!command.keep_realizations || std::filesystem::exists(kept_folder(m, r)))) {
          ++done;
          ++already_finished;
          continue;
        }
        std::vector<variation::RealizedLayer> layers;
        std::optional<Column> realized;
        if (r > 0) {
          layers = realization_of(site, r);
          realized.emplace(realized_column(site, layers, command.analysis_file.string()));
        }
        const Column& profile = realized ? *realized : column;
        const bool written = r == 0 || command.keep_realizations;
        MotionResult result;
        const MotionPlace place{motion.location, motion.depth_m.value_or(profile.depth())};
        if (motion.rvt) {
          result = analyse_rvt_motion(profile, site.analysis, rvt_motions[m], place, progress);
        } else if (site.analysis.method == Method::nonlinear) {
          result = analyse_motion_nonlinear(nonlinear, profile, site, records[m], motion.location,
                                            step_progress);
          add_motion_measures(result, records[m]);
        } else {
          result = analyse_motion(
              profile, site.analysis, records[m], place,
              written ? std::span<const double>(site.output_depths) : std::span<const double>(),
              progress);
          if (written) add_motion_measures(result, records[m]);
        }
        if (r == 0) {
          write_motion_results(results_folder->draft_of(motion.name), site, column, motion,
                               records[m].dt, result, &nonlinear);
          // With [variation] the folder is published once its statistics are written.
          if (!site.variation) results_folder->publish_motion(motion.name);
          // The summaries need the spectra and the peaks only: a suite of long records does
          // not hold every motion's series until the end.
          release_series(result);
          results[m] = std::move(result);
          const std::lock_guard lock(print_lock);
          out << finished_line(motion, results[m], site.analysis.method) << '\n' << std::flush;
        } else {
          if (command.keep_realizations) {
            std::filesystem::path draft = kept_folder(m, r);
            draft += ".part";
            std::error_code ignored;
            std::filesystem::remove_all(draft, ignored);
            write_motion_results(draft, realized_site(site, layers), profile, motion, records[m].dt,
                                 result, &nonlinear);
            std::filesystem::remove_all(kept_folder(m, r), ignored);
            std::filesystem::rename(draft, kept_folder(m, r));
          }
          write_summary_file(job_file(m, r), fingerprint, summary_of(result, layers, depths));
          if (!result.converged) {
            unconverged_realizations = true;
            const std::lock_guard lock(print_lock);
            err << "eqlin: warning: " << motion.name << ", realisation " << r
                << ": did not converge (its results count in the statistics as they are)\n";
          }
        }
      } catch (...) {
        failures[j] = std::current_exception();
      }
      // Progress on a long run: a line per tenth of the realisations' analyses.
      const std::size_t finished = ++done;
      if (r > 0 && jobs >= 20 && finished % (jobs / 10) == 0) {
        const std::lock_guard lock(print_lock);
        out << "realisations: " << finished << " of " << jobs << " analyses done\n" << std::flush;
      }
    }
  };
  // As many analyses at once as the machine's available memory holds; the processors they
  // leave idle, and each worker's once it has no analysis left, are lent to the analyses.
  const unsigned processors = command.jobs ? command.jobs : processors_available();
  const auto wanted = static_cast<unsigned>(std::min<std::size_t>(jobs, processors));
  const unsigned workers = workers_within_memory(wanted, column, site.analysis, records);
  // A run held back by memory lends nothing: a lent processor's buffers (its transforms, the
  // spectra's resampled records) are memory the estimate did not count.
  const bool lending = workers == wanted;
  ProcessorLoan& loan = ProcessorLoan::process();
  loan.set_idle(lending ? processors - workers : 0);
  const auto work_then_lend = [&] {
    work();
    if (lending) loan.add_idle(1);
  };
  std::vector<std::thread> threads;
  for (unsigned w = 1; w < workers; ++w) threads.emplace_back(work_then_lend);
  work_then_lend();
  for (std::thread& thread : threads) thread.join();
  loan.set_idle(0);

  for (const std::exception_ptr& failure : failures) {
    if (!failure) continue;
    try {
      std::rethrow_exception(failure);
    } catch (const WriteError& e) {
      err << "eqlin: write failure: " << e.what() << '\n';
      return exit_write_failed;
    } catch (const std::exception& e) {
      err << "eqlin: " << e.what() << '\n';
      return exit_input_error;
    }
  }
  if (command.realization_job) return unconverged_realizations ? exit_ran_with_warning : exit_done;
  if (already_finished > 0)
    out << "realisations: " << already_finished << " of " << jobs - motions
        << " analyses were finished already (.eqlin.jobs/)\n";
  // The statistics once every realisation is back, read in the realisations' order: the same
  // bytes whatever ran where.
  if (site.variation) {
    try {
      for (std::size_t m = 0; m < motions; ++m) {
        std::vector<std::filesystem::path> files;
        for (std::size_t r = 1; r <= realizations; ++r) files.push_back(job_file(m, r));
        const std::filesystem::path draft = results_folder->draft_of(site.motions[m].name);
        write_motion_statistics(draft, files, fingerprint, results[m].spectra.periods_s,
                                results[m].spectra.dampings, depths);
        if (command.keep_realizations)
          for (std::size_t r = 1; r <= realizations; ++r)
            std::filesystem::rename(kept_folder(m, r), draft / kept_folder(m, r).filename());
        results_folder->publish_motion(site.motions[m].name);
      }
    } catch (const std::exception& e) {
      err << "eqlin: write failure: " << e.what() << '\n';
      return exit_write_failed;
    }
  }
  // A suite's statistics over its motions' realisations, where the profile varies.
  ResultsFolder::SuiteWriter suite_writer;
  if (site.variation)
    suite_writer = [&](const std::filesystem::path& path, const std::string& name) {
      std::vector<std::filesystem::path> files;
      for (std::size_t m = 0; m < motions; ++m) {
        const std::string& group = site.motions[m].group;
        const std::string suite =
            group.empty() ? std::string("suite.csv") : std::string("suite_").append(group) + ".csv";
        if (suite != name) continue;
        for (std::size_t r = 1; r <= realizations; ++r) files.push_back(job_file(m, r));
      }
      write_variation_suite(path, files, fingerprint, results[0].spectra.periods_s,
                            results[0].spectra.dampings);
    };
  std::vector<SummaryRow> rows;
  std::vector<const MotionResult*> finished;
  bool all_converged = true;
  for (std::size_t i = 0; i < motions; ++i) {
    rows.push_back(summary_of(site.motions[i], results[i]));
    finished.push_back(&results[i]);
    all_converged = all_converged && results[i].converged;
  }
  try {
    results_folder->publish_summary(rows, finished, suite_writer);
  } catch (const std::exception& e) {
    err << "eqlin: write failure: " << e.what() << '\n';
    return exit_write_failed;
  }
  const std::vector<std::string> warnings = strength_warnings(site, column, results);
  for (const std::string& warning : warnings) err << "eqlin: warning: " << warning << '\n';
  if (!all_converged) {
    if (site.analysis.method == Method::nonlinear)
      err << "eqlin: some motions had steps that did not reach equilibrium within "
          << site.analysis.max_equilibrium_iterations
          << " iterations, even split in 64 (see summary.csv)\n";
    else
      err << "eqlin: some motions did not converge within " << site.analysis.max_iterations
          << " iterations (see summary.csv)\n";
    return exit_not_converged;
  }
  return warnings.empty() && !unconverged_realizations ? exit_done : exit_ran_with_warning;
}

}  // namespace

int run_eqlin(std::span<const std::string> arguments, std::ostream& out, std::ostream& err) {
  const int status = run_analysis(arguments, out, err);
  // The results are complete; a console that could not take the progress lines (a full
  // device, a pipe whose reader is gone) makes the run a failure all the same.
  if (!out.flush()) {
    err << "eqlin: write failure: standard output: write failed\n";
    return exit_write_failed;
  }
  return status;
}

}  // namespace eqlin
