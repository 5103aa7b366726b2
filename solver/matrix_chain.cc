#include "solver/matrix_chain.h"

#include "solver/run_time.h"

namespace tavro {

void INFMAT(ComplexMatrix& M, std::source_location call) {
  Routine routine("INFMAT", call);
  M.e11 = Complex{1.0F, 0.0F};
  M.e12 = Complex{0.0F, 0.0F};
  M.e21 = Complex{0.0F, 0.0F};
  M.e22 = Complex{1.0F, 0.0F};
}

namespace {

template <class Check>
ComplexMatrix product(const ComplexMatrix& A, const ComplexMatrix& T, Check& check) {
  ComplexMatrix B;
  B.e11 = cadd(cmul(A.e11, T.e11), cmul(A.e12, T.e21));
  check(B.e11);
  B.e12 = cadd(cmul(A.e11, T.e12), cmul(A.e12, T.e22));
  check(B.e12);
  B.e21 = cadd(cmul(A.e21, T.e11), cmul(A.e22, T.e21));
  check(B.e21);
  B.e22 = cadd(cmul(A.e21, T.e12), cmul(A.e22, T.e22));
  check(B.e22);
  return B;
}

}  // namespace

void MATF(const ComplexMatrix& A, ComplexMatrix& B, std::source_location call) {
  Routine routine("MATF", call);
  B = evaluate_checked([&](auto& check) { return product(A, B, check); });
}

void TRANSFER(const int& N, const int& I, const ComplexMatrix& M, ArrayArg<Complex> H,
              std::source_location call) {
  Routine routine("TRANSFER", call);
  H.declare(N);
  Complex& target = H(I);
  target = real_over(1.0F, M.e11);
  check_value(target);
}

}  // namespace tavro
