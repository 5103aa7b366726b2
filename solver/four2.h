#pragma once

#include "solver/complex.h"
#include "solver/fixed_array.h"

namespace tavro {

/// Capacity of FOUR2's sequences.
inline constexpr int four2_capacity = 33000;
using Four2Sequence = FixedArray<Complex, four2_capacity>;

/// The sign of the exponent of the transform.
inline constexpr int forward_transform = -1;
inline constexpr int inverse_transform = +1;

/// COUT(n+1) = sum over k of CIN(k+1) * exp(ISIGN * 2 pi i k n / NN), n = 0..NN-1, with no
/// scale factor. CIN is not changed.
void FOUR2(const Four2Sequence& CIN, Four2Sequence& COUT, const int& NN, const int& ISIGN,
           std::source_location call = std::source_location::current());

}  // namespace tavro
