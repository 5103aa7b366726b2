#include "solver/layer_matrices.h"

#include "solver/complex_arithmetic.h"
#include "solver/result_checks.h"
#include "solver/run_time.h"

namespace tavro {
namespace {

// G* = g s, g = EMOD / ((POIS + 1) 2), s = sqrt(1 + 2i DAMP).
template <class Check>
Complex complex_shear_modulus(const float& EMOD, const float& DAMP, const float& POIS, Check& check,
                              std::source_location where = std::source_location::current()) {
  float g = EMOD / ((POIS + 1.0F) * 2.0F);
  check(g, where);
  Complex s = principal_sqrt(Complex{1.0F, 2.0F * DAMP});
  check(s, where);
  Complex G = cscale(s, g);
  check(G, where);
  return G;
}

template <class Check>
ComplexMatrix layer_matrix(const Complex& AK, const float& H, const float& EMOD, const float& DAMP,
                           const float& POIS, Check& check) {
  ComplexMatrix L;
  Complex G = complex_shear_modulus(EMOD, DAMP, POIS, check);
  Complex P = cmul(Complex{0.0F, 1.0F}, AK);
  Complex Z = cscale(P, H);
  check(Z);
  ExponentialPair E = cexp_plus_minus(Z);
  Complex E1 = E.plus;
  check(E1);
  Complex E2 = E.minus;
  check(E2);
  Complex SUM = cadd(E1, E2);
  check(SUM);
  L.e11 = cdiv(SUM, 2.0F);
  Complex Q = cmul(P, G);
  check(Q);
  Complex R = real_over(1.0F, Q, check);
  check(R);
  Complex DIFF = csub(E1, E2);
  check(DIFF);
  L.e12 = cdiv(cmul(DIFF, R), 2.0F);
  check(L.e12);
  L.e21 = cdiv(cmul(DIFF, Q), 2.0F);
  check(L.e21);
  L.e22 = cdiv(SUM, 2.0F);
  return L;
}

template <class Check>
ComplexMatrix base_matrix(const Complex& AK, const float& EMOD, const float& DAMP,
                          const float& POIS, Check& check) {
  ComplexMatrix LB;
  Complex G = complex_shear_modulus(EMOD, DAMP, POIS, check);
  Complex Q2 = cmul(cmul(Complex{0.0F, 2.0F}, AK), G);
  check(Q2);
  LB.e11 = Complex{1.0F, 0.0F};
  LB.e21 = Complex{1.0F, 0.0F};
  LB.e12 = real_over(2.0F, Q2, check);
  check(LB.e12);
  LB.e22 = real_over(-2.0F, Q2, check);
  check(LB.e22);
  return LB;
}

}  // namespace

void LAMD(const Complex& AK, const float& H, const float& EMOD, const float& DAMP,
          const float& POIS, ComplexMatrix& L, ResultChecks& checks, std::source_location call) {
  Routine routine("LAMD", call);
  L = checks.evaluate([&](auto& check) { return layer_matrix(AK, H, EMOD, DAMP, POIS, check); });
}

void LAMDB(const Complex& AK, const float& EMOD, const float& DAMP, const float& POIS,
           ComplexMatrix& LB, ResultChecks& checks, std::source_location call) {
  Routine routine("LAMDB", call);
  LB = checks.evaluate([&](auto& check) { return base_matrix(AK, EMOD, DAMP, POIS, check); });
}

}  // namespace tavro
