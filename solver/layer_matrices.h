#pragma once

#include <source_location>

#include "solver/complex.h"
#include "solver/result_checks.h"

namespace tavro {

/// The transfer matrix of a layer of wave number AK and thickness H: it carries (displacement,
/// shear stress) from the layer's top to its bottom. L = [cos kH, sin kH/(k G*); -k G* sin kH,
/// cos kH] with G* = EMOD/(2 (1 + POIS)) sqrt(1 + 2i DAMP).
void LAMD(const Complex& AK, const float& H, const float& EMOD, const float& DAMP,
          const float& POIS, ComplexMatrix& L, ResultChecks& checks = ResultChecks::each_result(),
          std::source_location call = std::source_location::current());

/// The matrix of the base half-space: (displacement, shear stress) at its top to twice the
/// up-going and twice the down-going wave amplitude. LB = [1, 1/(i k G*); 1, -1/(i k G*)].
void LAMDB(const Complex& AK, const float& EMOD, const float& DAMP, const float& POIS,
           ComplexMatrix& LB, ResultChecks& checks = ResultChecks::each_result(),
           std::source_location call = std::source_location::current());

}  // namespace tavro
