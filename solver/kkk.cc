#include "solver/kkk.h"

#include <cmath>

#include "solver/complex_arithmetic.h"
#include "solver/run_time.h"

namespace tavro {

void KKK(const int& N, const int& J, const float& OMEGA, const float& EMOD, const float& RHO,
         const float& DAMP, const float& POIS, ArrayArg<Complex> WAVK, std::source_location call) {
  Routine routine("KKK", call);
  WAVK.declare(N);
  float VS = std::sqrt(EMOD / ((POIS + 1.0F) * RHO * 2.0F));
  check_fp();
  Complex A{1.0F, 2.0F * DAMP};
  check_fp();
  Complex S = principal_sqrt(A);
  check_fp();
  Complex C = cscale(S, VS);
  check_fp();
  Complex K = real_over(OMEGA, C);
  check_fp();
  WAVK(J) = K;
}

}  // namespace tavro
