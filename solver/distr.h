#pragma once

#include <source_location>

#include "solver/complex.h"
#include "solver/fixed_array.h"
#include "solver/result_checks.h"

namespace tavro {

/// Carries the surface motion H down the layers: U(1) = H, S(1) = 0, and at boundary J+1 the
/// first column of LMAT(J)...LMAT(1) times H, for J = 1..NL.
void DISTR(const int& N, const int& NL, ArrayArg<const Complex> WAVK, ArrayArg<const float> THK,
           ArrayArg<const float> EMOD, ArrayArg<const float> DAMP, ArrayArg<const float> POIS,
           const Complex& H, ArrayArg<Complex> U, ArrayArg<Complex> S,
           ResultChecks& checks = ResultChecks::each_result(),
           std::source_location call = std::source_location::current());

}  // namespace tavro
