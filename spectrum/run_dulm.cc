#include "spectrum/run_dulm.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/file_names.h"
#include "spectrum/dulm_error.h"
#include "spectrum/dulm_input.h"
#include "spectrum/history.h"
#include "spectrum/response_spectrum.h"
#include "spectrum/spectrum_file.h"

namespace spectrum {

namespace {

// About a minute of computing; beyond it a run would look hung.
constexpr double step_limit = 1e10;

std::string shown(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Whether two paths name one file, the second perhaps not written yet.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  const auto a_full = std::filesystem::weakly_canonical(a, ec);
  if (ec) return false;
  const auto b_full = std::filesystem::weakly_canonical(b, ec);
  return !ec && a_full == b_full;
}

// Scales the samples; a product that is not finite once in m/s^2 is an error at the line that
// caused it: the sample's own when the sample alone overflows, else the scale factor's.
void scale_samples(std::vector<double>& samples, const std::vector<int>& lines, double scale,
                   const DulmInput& input, const std::string& input_name) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double scaled = samples[i] * scale;
    if (std::isfinite(scaled * gravity)) {
      samples[i] = scaled;
    } else if (!std::isfinite(samples[i] * gravity)) {
      throw DulmError(input.history_file, lines[i],
                      "the sample " + shown(samples[i]) + " g overflows in m/s^2");
    } else {
      throw DulmError(input_name, 3,
                      "the scale factor " + shown(scale) + " makes sample " +
                          std::to_string(i + 1) + " (" + shown(samples[i]) + ", " +
                          input.history_file + " line " + std::to_string(lines[i]) + ") overflow");
    }
  }
}

// A spectrum value that is not finite comes from the size of the record when the record scaled
// to a peak of 1 g gives a finite one at that period: the error names the line of the largest
// sample. Otherwise the period itself (with the interval) is beyond what can be computed.
void check_finite(const std::vector<SpectrumPoint>& points, const History& history,
                  const std::vector<int>& lines, const DulmInput& input,
                  const std::string& input_name) {
  for (const SpectrumPoint& point : points) {
    if (std::isfinite(point.sd) && std::isfinite(point.psv) && std::isfinite(point.psa)) continue;
    const std::vector<double>& samples = history.samples;
    std::size_t largest = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
      if (std::fabs(samples[i]) > std::fabs(samples[largest])) largest = i;
    bool record_is_the_cause = false;
    if (samples[largest] != 0) {
      std::vector<double> unit(samples);
      for (double& a : unit) a /= std::fabs(samples[largest]);
      const SpectrumPoint p =
          response_spectrum(unit, history.dt, point.period, 1, input.damping).front();
      record_is_the_cause = std::isfinite(p.sd) && std::isfinite(p.psv) && std::isfinite(p.psa);
    }
    if (record_is_the_cause)
      throw DulmError(input.history_file, lines[largest],
                      "the response at the period " + shown(point.period) +
                          " s overflows: the largest sample is " + shown(samples[largest]) + " g");
    throw DulmError(input_name, 2,
                    "the response at the period " + shown(point.period) +
                        " s with DT = " + shown(history.dt) + " s is not a finite number");
  }
}

}  // namespace

void run_dulm(std::ostream& console) {
  const std::string input_name = "DULM.inp";
  const std::filesystem::path input_path = platform::resolve_case(input_name);
  const DulmInput input = read_dulm_input(input_path, input_name);
  const std::filesystem::path history_path = platform::map_windows_path(input.history_file);
  const std::filesystem::path spectrum_path = platform::map_windows_path(input.spectrum_file);
  if (same_file(history_path, spectrum_path) || same_file(input_path, spectrum_path))
    throw DulmError(input_name, 1,
                    "the spectrum file " + input.spectrum_file +
                        " would overwrite an input file; give it a name of its own");

  std::vector<int> sample_lines;
  History history = read_history(history_path, input.history_file, input.header_lines, sample_limit,
                                 &sample_lines);
  scale_samples(history.samples, sample_lines, input.scale, input, input_name);

  const std::int64_t count = period_count(input.longest_period, input.period_step);
  if (spectrum_steps(history.samples.size(), history.dt, input.period_step, count) > step_limit)
    throw DulmError(input_name, 2,
                    "the spectrum of " + std::to_string(history.samples.size()) +
                        " samples at so many periods would take more than 1e10 oscillator "
                        "steps; take a longer period step or a shorter record");
  const auto points =
      response_spectrum(history.samples, history.dt, input.period_step, count, input.damping);
  check_finite(points, history, sample_lines, input, input_name);
  write_whole_file(spectrum_path, input.spectrum_file, spectrum_text(points));

  console << "DULM: " << history.samples.size() << " samples every " << history.dt << " s from "
          << input.history_file << ", " << count << " periods from " << input.period_step
          << " s to " << points.back().period << " s at damping " << input.damping
          << ", spectrum in " << input.spectrum_file << "\n";
}

}  // namespace spectrum
