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
  check_value(VS);
  Complex A{1.0F, 2.0F * DAMP};
  check_value(A);
  Complex S = principal_sqrt(A);
  check_value(S);
  Complex C = cscale(S, VS);
  check_value(C);
  Complex K = real_over(OMEGA, C);
  check_value(K);
  WAVK(J) = K;
}

}  // namespace tavro
