#include "solver/layer_matrices.h"

#include "solver/run_time.h"

namespace tavro {
namespace {

// G* = g s, g = EMOD / ((POIS + 1) 2), s = sqrt(1 + 2i DAMP).
Complex complex_shear_modulus(const float& EMOD, const float& DAMP, const float& POIS,
                              std::source_location where = std::source_location::current()) {
  float g = EMOD / ((POIS + 1.0F) * 2.0F);
  check_fp(where);
  Complex s = principal_sqrt(Complex{1.0F, 2.0F * DAMP});
  check_fp(where);
  Complex G = cscale(s, g);
  check_fp(where);
  return G;
}

}  // namespace

void LAMD(const Complex& AK, const float& H, const float& EMOD, const float& DAMP,
          const float& POIS, ComplexMatrix& L, std::source_location call) {
  Routine routine("LAMD", call);
  Complex G = complex_shear_modulus(EMOD, DAMP, POIS);
  Complex P = cmul(Complex{0.0F, 1.0F}, AK);
  Complex Z = cscale(P, H);
  check_fp();
  Complex E1 = cexp(Z);
  check_fp();
  Complex E2 = cexp(Complex{-Z.re, -Z.im});
  check_fp();
  Complex SUM = cadd(E1, E2);
  check_fp();
  L.e11 = cdiv(SUM, 2.0F);
  Complex Q = cmul(P, G);
  check_fp();
  Complex R = real_over(1.0F, Q);
  check_fp();
  Complex DIFF = csub(E1, E2);
  check_fp();
  L.e12 = cdiv(cmul(DIFF, R), 2.0F);
  check_fp();
  L.e21 = cdiv(cmul(DIFF, Q), 2.0F);
  check_fp();
  L.e22 = cdiv(SUM, 2.0F);
}

void LAMDB(const Complex& AK, const float& EMOD, const float& DAMP, const float& POIS,
           ComplexMatrix& LB, std::source_location call) {
  Routine routine("LAMDB", call);
  Complex G = complex_shear_modulus(EMOD, DAMP, POIS);
  Complex Q2 = cmul(cmul(Complex{0.0F, 2.0F}, AK), G);
  check_fp();
  LB.e11 = Complex{1.0F, 0.0F};
  LB.e21 = Complex{1.0F, 0.0F};
  LB.e12 = real_over(2.0F, Q2);
  check_fp();
  LB.e22 = real_over(-2.0F, Q2);
  check_fp();
}

}  // namespace tavro
