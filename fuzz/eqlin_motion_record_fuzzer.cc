// eqlin's motion-record reader on a fuzzed record, in either layout (PEER AT2 or the solver's
// EXTERN.TH). Bad input must end as an InputError; a record that is accepted must hold what the
// reader promises. Anything else escaping, a crash or a broken promise is a finding.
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
  try {
    const eqlin::MotionRecord record =
        eqlin::read_motion_record(fuzz::work_folder() / "record.at2");
    bool ok = std::isfinite(record.dt) && record.dt > 0 && !record.acceleration_g.empty() &&
              record.acceleration_g.size() <= eqlin::max_record_samples;
    for (double a : record.acceleration_g) ok = ok && std::isfinite(a);
    if (!ok) std::abort();
  } catch (const eqlin::InputError&) {
  }
  return 0;
}
