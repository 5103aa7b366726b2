// DULM's whole run on a fuzzed DULM.inp beside a short history: the reader of DULM.inp, the
// spectrum it asks for and the spectrum file it names. DULM writes that file wherever the
// fuzzed name points: tools/fuzz.sh runs this target as an unprivileged user in a folder of its
// own. Bad input must end as a DulmError; anything else escaping is a finding.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "fuzz/fuzz_support.h"
#include "spectrum/dulm_error.h"
#include "spectrum/run_dulm.h"

namespace {

// A history of eight samples, as DULM.bat makes it from TIME.OUT.
const char* const history =
    "a history of eight samples\r\nin g\r\nfor the fuzz target\r\n"
    "NPTS=     8, DT= .01000 SEC\r\n"
    "0.0 0.1 0.3 -0.2\r\n0.05 -0.4 0.2 0.0\r\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::work_folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The spectrum file of the last input may have replaced or joined the inputs: start afresh.
  fuzz::empty_work_folder();
  fuzz::write_text("histor2.th", history);
  fuzz::write_input("DULM.inp", data, size);
  std::ostringstream console;
  try {
    spectrum::run_dulm(console);
  } catch (const spectrum::DulmError&) {
  }
  return 0;
}
