#pragma once

#include <source_location>

#include "solver/complex.h"
#include "solver/fixed_array.h"
#include "solver/result_checks.h"

namespace tavro {

/// M becomes the identity.
void INFMAT(ComplexMatrix& M, std::source_location call = std::source_location::current());

/// B becomes A B: A multiplies from the left.
void MATF(const ComplexMatrix& A, ComplexMatrix& B,
          ResultChecks& checks = ResultChecks::each_result(),
          std::source_location call = std::source_location::current());

/// H(I) = 1 / M(1,1), the transfer function of the column whose matrix is M.
void TRANSFER(const int& N, const int& I, const ComplexMatrix& M, ArrayArg<Complex> H,
              ResultChecks& checks = ResultChecks::each_result(),
              std::source_location call = std::source_location::current());

}  // namespace tavro
