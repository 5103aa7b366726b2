#include "eqlin/command_line.h"

#include <charconv>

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
    } else if (argument.size() > 1 && argument[0] == '-') {
      throw InputError("eqlin: unknown option '" + argument + "' (eqlin --help lists them)");
    } else if (line.analysis_file.empty()) {
      line.analysis_file = argument;
    } else {
      throw InputError("eqlin: one analysis file at a time ('" + line.analysis_file.string() +
                       "' and '" + argument + "')");
    }
  }
  if (!line.help && line.analysis_file.empty())
    throw InputError("eqlin: no analysis file (usage: eqlin [options] FILE.toml; eqlin --help)");
  return line;
}

const char* const help_text = R"(Usage: eqlin [options] FILE.toml

The response of a layered soil column on bedrock to the motions that FILE.toml lists, by one
of three methods: linear or equivalent-linear in the frequency domain, or nonlinear in the time
domain (hysteretic soil). Results go to FILE.out/ beside the file: one folder per motion
(layers.csv, profile.csv, spectra.csv, transfer.csv, surface.at2, and iterations.csv, or
loops.csv for the nonlinear method), summary.csv and, for more than one motion, suite.csv.

Options:
  -o, --output DIR   write the results into DIR instead
  -v, --verbose      print a line per iteration (nonlinear: a line per 5 % of the steps)
  -j, --jobs N       analyse N motions at once (default: the processors available, at most 8)
  -h, --help         show this text

Exit status: 0 done; 1 input error, or the results folder is in use by another eqlin run
(nothing written), or a write failed: a results file (no summary.csv then) or standard output
(the results are complete); 2 done, but some motion did not converge within max_iterations,
or had a step that did not reach equilibrium within max_equilibrium_iterations (its results
are written and marked in summary.csv).

The analysis file (TOML; SI units; defaults in brackets):
  title              text for the results' headers                         [""]
  water_table        m below the surface; absent: no water in the column   [absent]
  [analysis]
    method           "equivalent-linear", "linear" or "nonlinear"           ["equivalent-linear"]
  equivalent-linear and linear only:
    strain_ratio     effective / peak strain                                [0.65]
    magnitude        instead of strain_ratio: ratio (M - 1) / 10            [absent]
    tolerance        stop when G and damping change less than this          [0.01]
                     (largest over layers of |new - old| / new)
    max_iterations   at most this many iterations                           [15]
    complex_modulus  "dormieux" G (sqrt(1 - 4D^2) + 2iD), "seed" G (1 + 2iD),
                     "kramer" G (1 - D^2 + 2iD), or "tavro": wave number from
                     G (1 + 2iD), impedance from G sqrt(1 + 2iD)            ["dormieux"]
  nonlinear only:
    time_step        s: the integration step at most; the step is the
                     record's interval over the smallest whole number that
                     keeps it within this; the record is resampled to it
                     band-limited (through its Fourier transform)           [0.001]
    viscous_damping  "rayleigh": each sublayer's small-strain damping as a
                     Rayleigh matrix on the initial stiffness; or "none"    ["rayleigh"]
    rayleigh_frequencies  Hz, [f1, f2]: the two frequencies of the exact
                     damping ratio                [the first mode, 5 times it]
    unload_reload    "masing" (extended Masing rules) or "mrdf"
                     (Phillips & Hashash 2009)                              ["masing"]
    max_equilibrium_iterations  Newton iterations per step before the
                     step is split (down to 1/64)                           [20]
  all methods:
    discretize       split thick layers into equal sublayers                [true]
    max_frequency    Hz: no sublayer thicker than                           [25.0]
    wave_fraction      wave_fraction * vs / max_frequency                   [0.2]
    spectral_damping damping ratio of the response spectra                  [0.05]
  [[layer]]          one per layer, surface first
    thickness        m                                                      [required]
    vs               small-strain shear-wave velocity, m/s                  [required]
    unit_weight      kN/m3 (density = unit_weight / 9.80665)                [required]
    model            "linear", "darendeli", "menq" or "curves"; nonlinear
                     method only: "mkz" or "gqh"                            [required]
    damping          fraction; linear: the damping ratio (required);
                     darendeli, menq: replaces Dmin                         [absent]
    stress_mean      darendeli, menq: mean effective stress, kPa            [computed]
                     computed at mid-depth: (1 + 2 k0) / 3 * sigma'_v,
                     water 9.81 kN/m3 below the water table
    k0               darendeli, menq: earth pressure coefficient at rest    [0.5]
    plasticity_index darendeli: percent                                     [0]
    ocr              darendeli: overconsolidation ratio                     [1]
    frequency        darendeli: loading frequency, Hz                       [1]
    cycles           darendeli, menq: number of loading cycles              [10]
    uniformity_coefficient  menq: Cu                                        [10]
    d50_mm           menq: mean grain size, mm                              [5]
    strain_pct       curves: strains, percent, increasing                   [required]
    modulus_ratio    curves: G/Gmax at those strains                        [required]
    damping_pct      curves: damping, percent, at those strains             [required]
                     (linear in log strain between points, end values beyond)
                     nonlinear: darendeli and menq are MKZ backbones (beta 1),
                     curves get one fitted; Dmin is the viscous damping
    reference_strain_pct  mkz: percent                                      [required]
    beta             mkz: tau = Gmax g / (1 + beta (|g| / gr)^curvature)    [1.0]
    curvature        mkz: in (0, 1]                                         [1.0]
    shear_strength_kpa  gqh: tau_max, kPa                                   [required]
    theta            gqh: [theta1, .., theta5] (Groholski et al. 2016)      [required]
    damping          mkz, gqh: small-strain (viscous) damping ratio         [required]
    mrdf             mkz, gqh with unload_reload = "mrdf": [p1, p2, p3],
                     F = p1 - p2 (1 - G/Gmax)^p3; other models: fitted      [required]
  [bedrock]
    vs               m/s                                                    [required]
    unit_weight      kN/m3                                                  [required]
    damping          fraction                                               [0.02]
    base             "elastic" half-space or "rigid"                        ["elastic"]
  [[motion]]         one per motion of the suite
    file             path relative to FILE.toml: PEER AT2, or NPTS DT then
                     a sample a line; accelerations in g                    [required]
    scale            factor on the record                                   [1.0]
    location         "outcrop" or "within" (at the top of the bedrock);
                     on a rigid base the record is the base's own motion    ["outcrop"]
  [output]
    loops            nonlinear: depths, m, whose sublayers' stress-strain
                     loops go to loops.csv besides the one of largest strain [[]]
)";

}  // namespace eqlin
