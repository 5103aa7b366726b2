#include "solver/kkk.h"

#include <cmath>

#include "solver/complex_arithmetic.h"
#include "solver/result_checks.h"
#include "solver/run_time.h"

namespace tavro {
namespace {

template <class Check>
Complex wave_number(const float& OMEGA, const float& EMOD, const float& RHO, const float& DAMP,
                    const float& POIS, Check& check) {
  float VS = std::sqrt(EMOD / ((POIS + 1.0F) * RHO * 2.0F));
  check(VS);
  Complex A{1.0F, 2.0F * DAMP};
  check(A);
  Complex S = principal_sqrt(A);
  check(S);
  Complex C = cscale(S, VS);
  check(C);
  Complex K = real_over(OMEGA, C, check);
  check(K);
  return K;
}

}  // namespace

void KKK(const int& N, const int& J, const float& OMEGA, const float& EMOD, const float& RHO,
         const float& DAMP, const float& POIS, ArrayArg<Complex> WAVK, ResultChecks& checks,
         std::source_location call) {
  Routine routine("KKK", call);
  WAVK.declare(N);
  Complex K = checks.evaluate(
      [&](auto& check) { return wave_number(OMEGA, EMOD, RHO, DAMP, POIS, check); });
  WAVK(J) = K;
}

}  // namespace tavro
