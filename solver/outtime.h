#pragma once

#include <source_location>

#include "solver/complex.h"
#include "solver/fixed_array.h"

namespace tavro {

/// Writes one record to TIME.OUT per sample k = 1..NPTS: the real part of RESP(k). DT and ACC
/// are received and not used.
void OUTTIME(const int& N, const int& NF, const float& DT, const int& NPTS,
             ArrayArg<const float> ACC, ArrayArg<const Complex> RESP,
             std::source_location call = std::source_location::current());

}  // namespace tavro
