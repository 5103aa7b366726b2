#include "solver/frequency_grid.h"

#include <cmath>

#include "solver/run_time.h"

namespace tavro {

void derive_grid(const float& PI, const int& NFFT, const float& DT, const float& TMIN,
                 float& OMEGA0, float& DOMEGA, int& NSTEP, std::source_location where) {
  // Carried in double precision from the stored values, rounded where stored.
  OMEGA0 = static_cast<float>(0.0001);
  double length = static_cast<double>(static_cast<float>(NFFT)) * static_cast<double>(DT);
  DOMEGA = static_cast<float>(static_cast<double>(PI) * 2.0 / length);
  check_fp(where);
  double steps = std::trunc(length / static_cast<double>(TMIN));
  check_fp(where);
  // Beyond the 32-bit range the truncated count has no integer value.
  if (!(steps >= -2147483648.0 && steps <= 2147483647.0)) {
    fail(errors::integer_overflow, "$DEBUG", where);
  }
  NSTEP = add_checked(static_cast<int>(steps), 1, where);
  int half = NFFT / 2;
  if (half < NSTEP) NSTEP = half;
}

void MODFREQ(const int& N, const float& OMEGA0, const float& DOMEGA, const int& NSTEP,
             ArrayArg<float> OMEGA, int& NFREQ, std::source_location call) {
  Routine routine("MODFREQ", call);
  OMEGA.declare(N);
  int last = add_checked(NSTEP, 1);
  for (int i = 1; i <= last; ++i) {
    double offset = static_cast<double>(static_cast<float>(i - 1));
    OMEGA(i) =
        static_cast<float>(offset * static_cast<double>(DOMEGA) + static_cast<double>(OMEGA0));
    check_fp();
  }
  NFREQ = add_checked(NSTEP, 1);
}

}  // namespace tavro
