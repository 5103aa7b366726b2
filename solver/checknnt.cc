#include "solver/checknnt.h"

#include "solver/free_format_writer.h"
#include "solver/run_time.h"
#include "solver/solver_files.h"

namespace tavro {

void CHECKNNT(int& NFFT, const int& NPTS, std::source_location call) {
  Routine routine("CHECKNNT", call);
  if (NFFT != 0 && NFFT >= NPTS) return;
  constexpr int candidates = 6;  // 1024 up to 32768
  float X = 0.0F;
  for (int k = 1; k <= candidates; ++k) {
    WRITE(TIME_OUT, {k});
    X = 1024.0F * static_cast<float>(1 << (k - 1));
    WRITE(TIME_OUT, {NPTS, X});
    if (static_cast<float>(NPTS) <= X) break;
  }
  NFFT = static_cast<int>(X);
}

}  // namespace tavro
