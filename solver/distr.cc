#include "solver/distr.h"

#include "solver/complex_arithmetic.h"
#include "solver/layer_matrices.h"
#include "solver/matrix_chain.h"
#include "solver/run_time.h"

namespace tavro {

void DISTR(const int& N, const int& NL, ArrayArg<const Complex> WAVK, ArrayArg<const float> THK,
           ArrayArg<const float> EMOD, ArrayArg<const float> DAMP, ArrayArg<const float> POIS,
           const Complex& H, ArrayArg<Complex> U, ArrayArg<Complex> S, ResultChecks& checks,
           std::source_location call) {
  Routine routine("DISTR", call);
  WAVK.declare(N);
  THK.declare(N);
  EMOD.declare(N);
  DAMP.declare(N);
  POIS.declare(N);
  U.declare(N);
  S.declare(N);
  ComplexMatrix PMAT;  // the partial product LMAT(J)...LMAT(1)
  ComplexMatrix LAYER;
  INFMAT(PMAT);
  U(1) = H;
  S(1) = Complex{0.0F, 0.0F};
  for (int J = 1; J <= NL; ++J) {
    LAMD(WAVK(J), THK(J), EMOD(J), DAMP(J), POIS(J), LAYER, checks);
    MATF(LAYER, PMAT, checks);
    int below = add_checked(J, 1);
    U(below) = cmul(H, PMAT.e11);
    checks(U(below));
    S(below) = cmul(H, PMAT.e21);
    checks(S(below));
  }
}

}  // namespace tavro
