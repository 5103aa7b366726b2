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

void MATF(const ComplexMatrix& A, ComplexMatrix& B, std::source_location call) {
  Routine routine("MATF", call);
  Complex T11 = B.e11, T12 = B.e12, T21 = B.e21, T22 = B.e22;
  B.e11 = cadd(cmul(A.e11, T11), cmul(A.e12, T21));
  check_value(B.e11);
  B.e12 = cadd(cmul(A.e11, T12), cmul(A.e12, T22));
  check_value(B.e12);
  B.e21 = cadd(cmul(A.e21, T11), cmul(A.e22, T21));
  check_value(B.e21);
  B.e22 = cadd(cmul(A.e21, T12), cmul(A.e22, T22));
  check_value(B.e22);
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
