// eqlin's motion-record reader on a fuzzed record, in every layout it tells apart (PEER AT2, the
// solver's EXTERN.TH, a table of time and acceleration, one sample a line), read as the entry
// gives it (in g) and as a one-column file in cm/s2 at 0.01 s. Bad input must end as an
// InputError; a record that is accepted must hold what the reader promises. Anything else
// escaping, a crash or a broken promise is a finding.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "eqlin/input_error.h"
#include "eqlin/motion_record.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::work_folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::write_input("record.at2", data, size);
  for (const eqlin::RecordFormat& format :
       {eqlin::RecordFormat{}, eqlin::RecordFormat{eqlin::RecordUnits::cm_per_s2, 0.01}}) {
    try {
      const eqlin::MotionRecord record =
          eqlin::read_motion_record(fuzz::work_folder() / "record.at2", format);
      bool ok = std::isfinite(record.dt) && record.dt > 0 && !record.acceleration_g.empty() &&
                record.acceleration_g.size() <= eqlin::max_record_samples;
      for (double a : record.acceleration_g)
        ok = ok && std::isfinite(a) && std::abs(a) <= eqlin::max_record_peak_g;
      if (!ok) std::abort();
    } catch (const eqlin::InputError&) {
    }
  }
  return 0;
}
