// A whole solver run on a fuzzed TAVRO.INP, beside a short base record EXTERN.TH. The solver's
// main program is compiled into this target; its model data is set back to zero before each
// run, as a fresh process starts with it.
#include <cstddef>
#include <cstdint>
#include <new>

#include "fuzz/fuzz_support.h"
#include "fuzz/tavro_run_ended.h"

#define main tavro_main_program
#include "solver/main.cc"
#undef main

namespace {

// A base record of 64 samples: one cycle of a sine and a pulse.
const char* const base_record =
    "64 0.01\r\n"
    "0.0\r\n0.1\r\n0.2\r\n0.3\r\n0.2\r\n0.1\r\n0.0\r\n-0.1\r\n-0.2\r\n-0.3\r\n-0.2\r\n-0.1\r\n"
    "0.0\r\n0.5\r\n1.0\r\n0.5\r\n0.0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n"
    "0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n"
    "0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n";

void reset_model() {
  using namespace tavro;
  PI = 0;
  NL = IBASE = NFREQ = IGEN = NSTEP = ITH = NFFT = NPTS = IFREQ = JLAY = 0;
  OMEGA0 = DOMEGA = SCALE = TMIN = DT = 0;
  THK = EMOD = RHO = DAMP = POIS = DEPTH = LayerReals{};
  OMEGA = FrequencyReals{};
  ACC = RecordReals{};
  WAVK = UDEP = SDEP = LayerComplex{};
  TMAT = LMAT = BMAT = ComplexMatrix{};
  TF = FrequencyComplex{};
  RESP = ResponseComplex{};
  // The input files as a fresh process has them: closed, nothing buffered.
  TAVRO_INP.~InputFile();
  new (&TAVRO_INP) InputFile("TAVRO.INP");
  EXTERN_TH.~InputFile();
  new (&EXTERN_TH) InputFile("EXTERN.TH");
  traceback::active_count = 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::work_folder();
  fuzz::end_failing_runs_by_throwing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One boundary file per layer boundary, named by its depth: the last input's must not pile up.
  fuzz::empty_work_folder();
  fuzz::write_text("EXTERN.TH", base_record);
  fuzz::write_input("TAVRO.INP", data, size);
  reset_model();
  tavro::clear_fp_flags();
  try {
    tavro::run();
  } catch (const fuzz::RunEnded&) {
  }
  return 0;
}
