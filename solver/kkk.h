#pragma once

#include <source_location>

#include "solver/complex.h"
#include "solver/fixed_array.h"
#include "solver/result_checks.h"

namespace tavro {

/// The wave number of stratum J at circular frequency OMEGA: WAVK(J) = OMEGA / (s Vs), with
/// Vs = sqrt(EMOD / (2 (1 + POIS) RHO)) and s = sqrt(1 + 2i DAMP). Writes WAVK(J) only.
void KKK(const int& N, const int& J, const float& OMEGA, const float& EMOD, const float& RHO,
         const float& DAMP, const float& POIS, ArrayArg<Complex> WAVK,
         ResultChecks& checks = ResultChecks::each_result(),
         std::source_location call = std::source_location::current());

}  // namespace tavro
