#include "solver/outtime.h"

#include "solver/free_format_writer.h"
#include "solver/run_time.h"
#include "solver/solver_files.h"

namespace tavro {

void OUTTIME(const int& N, const int& NF, const float&, const int& NPTS, ArrayArg<const float> ACC,
             ArrayArg<const Complex> RESP, std::source_location call) {
  Routine routine("OUTTIME", call);
  ACC.declare(N);
  RESP.declare(NF);
  for (int k = 1; k <= NPTS; ++k) {
    WRITE(TIME_OUT, {RESP(k).re});
  }
}

}  // namespace tavro
