#include "solver/layer_matrices.h"

#include "solver/run_time.h"

namespace tavro {
namespace {

// G* = g s, g = EMOD / ((POIS + 1) 2), s = sqrt(1 + 2i DAMP).
Complex complex_shear_modulus(const float& EMOD, const float& DAMP, const float& POIS,
                              std::source_location where = std::source_location::current()) {
  float g = EMOD / ((POIS + 1.0F) * 2.0F);
  check_value(g, where);
  Complex s = principal_sqrt(Complex{1.0F, 2.0F * DAMP});
  check_value(s, where);
  Complex G = cscale(s, g);
  check_value(G, where);
  return G;
}

}  // namespace

void LAMD(const Complex& AK, const float& H, const float& EMOD, const float& DAMP,
          const float& POIS, ComplexMatrix& L, std::source_location call) {
  Routine routine("LAMD", call);
  Complex G = complex_shear_modulus(EMOD, DAMP, POIS);
  Complex P = cmul(Complex{0.0F, 1.0F}, AK);
  Complex Z = cscale(P, H);
  check_value(Z);
  ExponentialPair E = cexp_plus_minus(Z);
  Complex E1 = E.plus;
  check_value(E1);
  Complex E2 = E.minus;
  check_value(E2);
  Complex SUM = cadd(E1, E2);
  check_value(SUM);
  L.e11 = cdiv(SUM, 2.0F);
  Complex Q = cmul(P, G);
  check_value(Q);
  Complex R = real_over(1.0F, Q);
  check_value(R);
  Complex DIFF = csub(E1, E2);
  check_value(DIFF);
  L.e12 = cdiv(cmul(DIFF, R), 2.0F);
  check_value(L.e12);
  L.e21 = cdiv(cmul(DIFF, Q), 2.0F);
  check_value(L.e21);
  L.e22 = cdiv(SUM, 2.0F);
}

void LAMDB(const Complex& AK, const float& EMOD, const float& DAMP, const float& POIS,
           ComplexMatrix& LB, std::source_location call) {
  Routine routine("LAMDB", call);
  Complex G = complex_shear_modulus(EMOD, DAMP, POIS);
  Complex Q2 = cmul(cmul(Complex{0.0F, 2.0F}, AK), G);
  check_value(Q2);
  LB.e11 = Complex{1.0F, 0.0F};
  LB.e21 = Complex{1.0F, 0.0F};
  LB.e12 = real_over(2.0F, Q2);
  check_value(LB.e12);
  LB.e22 = real_over(-2.0F, Q2);
  check_value(LB.e22);
}

}  // namespace tavro
