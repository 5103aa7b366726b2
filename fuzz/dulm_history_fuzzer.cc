// DULM's history reader on a fuzzed histor2.th with the four header lines that DULM.inp gives,
// then the spectrum of what it read when that is a small computation. Bad input must end as a
// DulmError; anything else escaping is a finding.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "spectrum/dulm_error.h"
#include "spectrum/dulm_input.h"
#include "spectrum/history.h"
#include "spectrum/response_spectrum.h"
#include "spectrum/spectrum_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::work_folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::write_input("histor2.th", data, size);
  try {
    spectrum::History history = spectrum::read_history("histor2.th", "histor2.th", 4, 32768);
    constexpr double period_step = 0.1;
    constexpr std::int64_t periods = 10;
    if (spectrum::spectrum_steps(history.samples.size(), history.dt, period_step, periods) < 1e6) {
      auto points =
          spectrum::response_spectrum(history.samples, history.dt, period_step, periods, 0.05);
      spectrum::spectrum_text(points);
    }
  } catch (const spectrum::DulmError&) {
  }
  return 0;
}
