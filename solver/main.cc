// Tavro, the site-response solver: the main program. It owns the model data, reads the site
// model and the base record, and calls the computing routines in the order of a run.

#include <source_location>

#include "solver/checknnt.h"
#include "solver/distr.h"
#include "solver/free_format_reader.h"
#include "solver/free_format_writer.h"
#include "solver/frequency_grid.h"
#include "solver/frequency_loop.h"
#include "solver/frequency_output.h"
#include "solver/kkk.h"
#include "solver/layer_matrices.h"
#include "solver/matrix_chain.h"
#include "solver/model_data.h"
#include "solver/outtime.h"
#include "solver/result_checks.h"
#include "solver/run_time.h"
#include "solver/solver_files.h"
#include "solver/timedomain2.h"

namespace tavro {
namespace {

// The model data: one static block, zero at start, alive for the whole run.
float PI;
int NL;
LayerReals THK, EMOD, RHO, DAMP, POIS;
int IBASE;
int NFREQ;
FrequencyReals OMEGA;
int IGEN;
float OMEGA0, DOMEGA;
int NSTEP;
int ITH;
float SCALE;
int NFFT;
float TMIN;
int NPTS;
float DT;
RecordReals ACC;
LayerReals DEPTH;
FrequencyComplex TF;
ResponseComplex RESP;
// The scratch of one frequency: every thread that computes frequencies has its own.
thread_local LayerComplex WAVK;
thread_local ComplexMatrix TMAT, LMAT, BMAT;
thread_local LayerComplex UDEP, SDEP;
thread_local int IFREQ;
thread_local int JLAY;

// The frequency loop sums its routines' results and checks each one only when a sum fails;
// the test build that checks each result from the start shows that both give the same run.
#if defined(TAVRO_CHECK_EACH_RESULT)
constexpr CheckMode loop_checks = CheckMode::each_result;
#else
constexpr CheckMode loop_checks = CheckMode::summed;
#endif

// The frequency loop runs on as many threads as the process has processors, up to a limit; the
// test builds that compare one worker with eight fix the count.
int processors() {
#if defined(TAVRO_PROCESSORS)
  return TAVRO_PROCESSORS;
#else
  return processors_available();
#endif
}

// Capacities as the routines receive them, by reference.
const int N_LAYERS = layer_capacity;
const int N_FREQUENCIES = frequency_capacity;
const int N_RECORD = record_capacity;
const int N_RESPONSE = response_capacity;

std::source_location here(std::source_location where = std::source_location::current()) {
  return where;
}

// One frequency, on whichever thread computes it (frequency_loop.h).
void compute_frequency(int frequency, RecordSink& records) {
  IFREQ = frequency;
  // Computed from scratch, so its results may be checked summed (result_checks.h).
  evaluate_frequency(loop_checks, [](ResultChecks& checks) {
    INFMAT(TMAT);
    for (JLAY = 1; JLAY <= NL; ++JLAY) {
      KKK(N_LAYERS, JLAY, OMEGA(IFREQ), EMOD(JLAY), RHO(JLAY), DAMP(JLAY), POIS(JLAY), WAVK,
          checks);
      LAMD(WAVK(JLAY), THK(JLAY), EMOD(JLAY), DAMP(JLAY), POIS(JLAY), LMAT, checks);
      MATF(LMAT, TMAT, checks);
    }
    if (IBASE == flag_on) {
      JLAY = add_checked(NL, 1);
      KKK(N_LAYERS, JLAY, OMEGA(IFREQ), EMOD(JLAY), RHO(JLAY), DAMP(JLAY), POIS(JLAY), WAVK,
          checks);
      LAMDB(WAVK(JLAY), EMOD(JLAY), DAMP(JLAY), POIS(JLAY), BMAT, checks);
      MATF(BMAT, TMAT, checks);
    }
    TRANSFER(N_FREQUENCIES, IFREQ, TMAT, TF, checks);
    DISTR(N_LAYERS, NL, WAVK, THK, EMOD, DAMP, POIS, TF(IFREQ), UDEP, SDEP, checks);
  });
  // The routines check every result they store; this catches, before the frequency's records
  // are written, any fault whose value did not survive to a result.
  check_fp();
  OUTPUT(N_LAYERS, NL, N_FREQUENCIES, IFREQ, OMEGA(IFREQ), TF, UDEP, SDEP, records);
}

void run() {
  FreeFormatReader TAVRO_INP_reader(TAVRO_INP);
  FreeFormatReader EXTERN_TH_reader(EXTERN_TH);

  TAVRO_INP.open();
  TAVRO_OUT.open("TAVRO.OUT");
  PI = 3.1415927F;

  READ(TAVRO_INP_reader, here(), NL);
  for (int J = 1; J <= NL; ++J) {
    READ(TAVRO_INP_reader, here(), THK(J), EMOD(J), RHO(J), DAMP(J), POIS(J));
  }
  int base = add_checked(NL, 1);
  READ(TAVRO_INP_reader, here(), IBASE, EMOD(base), RHO(base), DAMP(base), POIS(base));
  READ(TAVRO_INP_reader, here(), NFREQ);
  TAVRO_INP_reader.start_record();
  for (int I = 1; I <= NFREQ; ++I) TAVRO_INP_reader.item(OMEGA(I), here());
  TAVRO_INP_reader.finish_record(here());
  READ(TAVRO_INP_reader, here(), IGEN, OMEGA0, DOMEGA, NSTEP);
  READ(TAVRO_INP_reader, here(), ITH);

  if (ITH == flag_on) {
    READ(TAVRO_INP_reader, here(), SCALE, NFFT, TMIN);
    EXTERN_TH.open();
    TIME_OUT.open("TIME.OUT");
    READ(EXTERN_TH_reader, here(), NPTS, DT);
    for (int I = 1; I <= NPTS; ++I) {
      READ(EXTERN_TH_reader, here(), ACC(I));
      ACC(I) = SCALE * ACC(I);
      check_fp();
    }
    CHECKNNT(NFFT, NPTS);
    derive_grid(PI, NFFT, DT, TMIN, OMEGA0, DOMEGA, NSTEP);
    WRITE(TIME_OUT, {NPTS, DT, NFFT});
  }

  if (IGEN == flag_on) MODFREQ(N_FREQUENCIES, OMEGA0, DOMEGA, NSTEP, OMEGA, NFREQ);

  DSRFILE(N_LAYERS, NL, THK, DEPTH);

  const int frequencies = NFREQ;  // taken once, when the loop starts
  run_frequency_loop(frequencies, processors(), compute_frequency);

  if (ITH == flag_on) {
    TIMEDOMAIN2(N_RECORD, NFFT, NPTS, ACC, TF, RESP);
    OUTTIME(N_RECORD, N_RESPONSE, DT, NPTS, ACC, RESP);
  }

  // Closing flushes; a failure there is reported before the normal end could be announced.
  TAVRO_OUT.close();
  TIME_OUT.close();
  for (int J = 1; J <= layer_capacity; ++J) boundary_files(J).close();
  write_stop_line();
}

}  // namespace
}  // namespace tavro

int main() {
  tavro::prepare_process();
  tavro::clear_fp_flags();
  tavro::run();
  return 0;
}
