#include "solver/matrix_chain.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "solver/result_checks.h"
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

// B = A T statement by statement.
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

// The summed evaluation of the same statements, a column at a time in vector registers: a
// column of a ComplexMatrix holds two complex elements, (re, im, re, im), and every lane is
// formed by the operations that the statements above apply to it, in the same order, so the
// bits are the same.
using Column = float __attribute__((vector_size(16)));

static_assert(sizeof(ComplexMatrix) == 4 * sizeof(Complex) &&
              offsetof(ComplexMatrix, e21) == sizeof(Complex) &&
              offsetof(ComplexMatrix, e12) == 2 * sizeof(Complex));
constexpr std::size_t first_column = offsetof(ComplexMatrix, e11);
constexpr std::size_t second_column = offsetof(ComplexMatrix, e12);

Column column(const ComplexMatrix& M, std::size_t offset) {
  Column c;
  std::memcpy(&c, reinterpret_cast<const unsigned char*>(&M) + offset, sizeof c);
  return c;
}

// cmul(x, z) for both elements x of the column: (x.re z.re - x.im z.im, x.im z.re + x.re z.im),
// the subtraction formed as the addition of the negated product, which gives the same bits.
Column times(Column x, Complex z) {
  const Column alternate_sign = {-1.0F, 1.0F, -1.0F, 1.0F};
  Column swapped = __builtin_shufflevector(x, x, 1, 0, 3, 2);  // (x.im, x.re, ...)
  return x * z.re + swapped * z.im * alternate_sign;
}

// Column j of A T is A's first column times T(1,j) plus its second column times T(2,j); the
// four elements pass to `sum` as one complex sum, finite only if every element is.
ComplexMatrix product(const ComplexMatrix& A, const ComplexMatrix& T, SumOfResults& sum) {
  const Column a1 = column(A, first_column), a2 = column(A, second_column);
  const Column first = times(a1, T.e11) + times(a2, T.e21);
  const Column second = times(a1, T.e12) + times(a2, T.e22);
  const Column both = first + second;
  sum(Complex{both[0] + both[2], both[1] + both[3]});
  ComplexMatrix M;
  std::memcpy(reinterpret_cast<unsigned char*>(&M) + first_column, &first, sizeof first);
  std::memcpy(reinterpret_cast<unsigned char*>(&M) + second_column, &second, sizeof second);
  return M;
}

}  // namespace

void MATF(const ComplexMatrix& A, ComplexMatrix& B, ResultChecks& checks,
          std::source_location call) {
  Routine routine("MATF", call);
  B = checks.evaluate([&](auto& check) { return product(A, B, check); });
}

void TRANSFER(const int& N, const int& I, const ComplexMatrix& M, ArrayArg<Complex> H,
              ResultChecks& checks, std::source_location call) {
  Routine routine("TRANSFER", call);
  H.declare(N);
  Complex& target = H(I);
  target = checks.evaluate([&](auto& check) {
    Complex value = real_over(1.0F, M.e11, check);
    check(value);
    return value;
  });
}

}  // namespace tavro
