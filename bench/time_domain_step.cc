// Times the time-domain step of a run with a 16384-sample base record and NFFT = 16384 in one
// process: reading the samples from EXTERN.TH, TIMEDOMAIN2 and OUTTIME writing TIME.OUT. The
// whole-process times of a run are too noisy on a shared machine to show a step this small.
// Run in an empty folder; prints the best of `repeats` passes in milliseconds.
// Usage: time_domain_step [repeats]

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <source_location>

#include "solver/free_format_reader.h"
#include "solver/model_data.h"
#include "solver/outtime.h"
#include "solver/solver_files.h"
#include "solver/timedomain2.h"

namespace {

tavro::RecordReals ACC;
tavro::FrequencyComplex TF;
tavro::ResponseComplex RESP;

}  // namespace

int main(int argc, char** argv) {
  using namespace tavro;
  int repeats = argc > 1 ? std::atoi(argv[1]) : 20;
  const int NPTS = 16384, NFFT = 16384, N = record_capacity, NF = response_capacity;
  float DT = 0.01F, SCALE = 1.0F;

  std::FILE* record = std::fopen("EXTERN.TH", "wb");
  std::fprintf(record, "%d 0.01\n", NPTS);
  for (int k = 0; k < NPTS; ++k) {
    double t = k * 0.01;
    std::fprintf(record, "%.6f\n", 0.2 * std::sin(2 * M_PI * 1.7 * t) * std::exp(-0.05 * t));
  }
  std::fclose(record);
  // A transfer function with the shape of a damped column: the values do not change the work.
  for (int j = 1; j <= NFFT / 2 + 1; ++j) {
    float x = 0.01F * static_cast<float>(j);
    TF(j) = Complex{1.0F / (1.0F + x * x), -x / (1.0F + x * x)};
  }
  clear_fp_flags();
  TIME_OUT.open("TIME.OUT");

  double best = 1e9;
  for (int pass = 0; pass < repeats; ++pass) {
    auto start = std::chrono::steady_clock::now();
    InputFile extern_th("EXTERN.TH");
    extern_th.open();
    FreeFormatReader reader(extern_th);
    int npts = 0;
    float dt = 0.0F;
    auto here = std::source_location::current();
    READ(reader, here, npts, dt);
    for (int I = 1; I <= npts; ++I) {
      READ(reader, here, ACC(I));
      ACC(I) = SCALE * ACC(I);
    }
    TIMEDOMAIN2(N, NFFT, NPTS, ACC, TF, RESP);
    OUTTIME(N, NF, DT, NPTS, ACC, RESP);
    std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed.count() < best) best = elapsed.count();
  }
  TIME_OUT.close();
  std::printf("%.3f\n", best);
  return 0;
}
