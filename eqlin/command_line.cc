#include "eqlin/command_line.h"

#include <charconv>

#include "eqlin/input/analysis_keys.h"
#include "eqlin/input_error.h"

namespace eqlin {

CommandLine parse_command_line(std::span<const std::string> arguments) {
  CommandLine line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= arguments.size()) throw InputError("eqlin: " + argument + " needs a value");
      return arguments[++i];
    };
    if (argument == "-h" || argument == "--help") {
      line.help = true;
    } else if (argument == "--version") {
      line.version = true;
    } else if (argument == "-v" || argument == "--verbose") {
      line.verbose = true;
    } else if (argument == "-o" || argument == "--output") {
      line.output_folder = value();
      // An empty name would put the motions' folders into the working folder.
      if (line.output_folder->empty())
        throw InputError("eqlin: " + argument + " needs a folder, not an empty name");
    } else if (argument == "-j" || argument == "--jobs") {
      const std::string& text = value();
      unsigned jobs = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
      if (error != std::errc() || end != text.data() + text.size() || jobs == 0)
        throw InputError("eqlin: " + argument + " needs a whole number of at least 1, not '" +
                         text + "'");
      line.jobs = jobs;
    } else if (argument == "--realization") {
      const std::string& text = value();
      std::size_t index = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
      if (error != std::errc() || end != text.data() + text.size())
        throw InputError("eqlin: " + argument + " needs a realisation's number, not '" + text +
                         "'");
      line.realization = index;
    } else if (argument == "--keep-realizations") {
      line.keep_realizations = true;
    } else if (argument == "--list-inputs") {
      line.list_inputs = true;
    } else if (argument == "--list-realization-jobs") {
      line.list_realization_jobs = true;
    } else if (argument == "--realization-job") {
      const std::string& text = value();
      std::size_t motion = 0, realization = 0;
      const char* const last = text.data() + text.size();
      const auto first = std::from_chars(text.data(), last, motion);
      const bool parsed = first.ec == std::errc() && first.ptr != last && *first.ptr == ':' && [&] {
        const auto second = std::from_chars(first.ptr + 1, last, realization);
        return second.ec == std::errc() && second.ptr == last;
      }();
      if (!parsed || motion == 0 || realization == 0)
        throw InputError("eqlin: " + argument +
                         " needs MOTION:REALISATION, both whole numbers from 1, not '" + text +
                         "'");
      line.realization_job = std::pair{motion, realization};
    } else if (argument.size() > 1 && argument[0] == '-') {
      throw InputError("eqlin: unknown option '" + argument + "' (eqlin --help lists them)");
    } else if (line.analysis_file.empty()) {
      line.analysis_file = argument;
    } else {
      throw InputError("eqlin: one analysis file at a time ('" + line.analysis_file.string() +
                       "' and '" + argument + "')");
    }
  }
  if (!line.help && !line.version && line.analysis_file.empty())
    throw InputError("eqlin: no analysis file (usage: eqlin [options] FILE.toml; eqlin --help)");
  return line;
}

namespace {

constexpr std::string_view usage_text = R"(Usage: eqlin [options] FILE.toml

The response of a layered soil column on bedrock to the motions that FILE.toml lists (records,
or RVT motions given by a Fourier spectrum, a point source or a target spectrum), by one of
four methods: linear, equivalent-linear or frequency-dependent equivalent-linear in the
frequency domain, or nonlinear in the time domain (hysteretic soil). Results go to FILE.out/ beside the file: one folder per motion
(layers.csv, profile.csv, spectra.csv, transfer.csv, surface.at2, fas.csv, histories/ for
[output] depths, and iterations.csv, or loops.csv for the nonlinear method), summary.csv and,
per group of two motions or more, suite.csv (suite_GROUP.csv). With [variation], every
motion runs on every realisation of the profile: variation/realizations.csv, and in each
motion's folder statistics.csv and profile_statistics.csv; a run stopped part-way resumes
where it stopped (the finished realisations are kept in .eqlin.jobs/).

Options:
  -o, --output DIR   write the results into DIR instead
  -v, --verbose      print a line per iteration (nonlinear: a line per 5 % of the steps)
  -j, --jobs N       use N processors: motions at once, the idle ones lent to the analyses
                     (default: every processor available)
      --realization N  [variation]: run realisation N alone (0: the given profile), its
                     results written as a single profile's
      --keep-realizations  [variation]: write every realisation's results folder too,
                     MOTION/r000042/ (by default the given profile's and the statistics)
      --list-inputs  print the analysis file and the files its motions read, one a line
      --list-realization-jobs  [variation]: print the realisations the results folder lacks,
                     a line each: motion number, realisation, its file in the folder
      --realization-job M:R  [variation]: run realisation R of the M-th motion alone into
                     the results folder's .eqlin.jobs/ (eqlin/run-on-hosts.sh spreads them)
  -h, --help         show this text
      --version      show the program's version

Environment: EQLIN_PLAN_CACHE=DIR keeps FFTW's plans there ("off": nowhere; default
$XDG_CACHE_HOME/eqlin or ~/.cache/eqlin); the results are the same bytes either way.

Exit status: 0 done; 1 input error, or the results folder is in use by another eqlin run
(nothing written), or a write failed: a results file (no summary.csv then) or standard output
(the results are complete); 2 done, but some motion did not converge within max_iterations,
or had a step that did not reach equilibrium within max_equilibrium_iterations (its results
are written and marked in summary.csv), or a layer's peak stress passed the strength its file
gives (a warning line each).

The analysis file (TOML; SI units; defaults in brackets):
)";

// The usage by hand, the keys from their table.
const std::string& full_help() {
  static const std::string text = std::string(usage_text) + input::key_listing();
  return text;
}

}  // namespace

const char* const help_text = full_help().c_str();

const char* const version_text = "eqlin " EQLIN_VERSION "\n";

}  // namespace eqlin
