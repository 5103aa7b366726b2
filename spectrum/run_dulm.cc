#include "spectrum/run_dulm.h"

#include "platform/file_names.h"
#include "spectrum/dulm_error.h"
#include "spectrum/dulm_input.h"
#include "spectrum/history.h"
#include "spectrum/response_spectrum.h"
#include "spectrum/spectrum_file.h"

namespace spectrum {

// About a minute of computing; beyond it a run would look hung.
constexpr double kStepLimit = 1e10;

void run_dulm(std::ostream& console) {
  const std::string input_name = "DULM.inp";
  const DulmInput input = read_dulm_input(platform::resolve_case(input_name), input_name);
  History history = read_history(platform::map_windows_path(input.history_file), input.history_file,
                                 input.header_lines, input.max_samples);
  for (double& sample : history.samples) sample *= input.scale;

  const std::int64_t count = period_count(input.longest_period, input.period_step);
  if (spectrum_steps(history.samples.size(), history.dt, input.period_step, count) > kStepLimit)
    throw DulmError(input_name, 2,
                    "the spectrum of " + std::to_string(history.samples.size()) +
                        " samples at so many periods would take more than 1e10 oscillator "
                        "steps; take a longer period step or a shorter record");
  const auto points =
      response_spectrum(history.samples, history.dt, input.period_step, count, input.damping);
  write_whole_file(platform::map_windows_path(input.spectrum_file), input.spectrum_file,
                   spectrum_text(points));

  console << "DULM: " << history.samples.size() << " samples every " << history.dt << " s from "
          << input.history_file << ", " << count << " periods from " << input.period_step
          << " s to " << points.back().period << " s at damping " << input.damping
          << ", spectrum in " << input.spectrum_file << "\n";
}

}  // namespace spectrum
