#pragma once

#include <source_location>

#include "solver/capacities.h"
#include "solver/complex.h"
#include "solver/fixed_array.h"
#include "solver/run_time.h"

namespace tavro {

using Four2Sequence = FixedArray<Complex, four2_capacity>;

/// The sign of the exponent of the transform.
inline constexpr int forward_transform = -1;
inline constexpr int inverse_transform = +1;

/// The sequences as FOUR2 receives them: the caller's arrays, each checked against its own
/// capacity (the record's 33000, the response's 32768).
using Four2Input = ArrayArg<const Complex>;
using Four2Output = ArrayArg<Complex>;

/// COUT(n+1) = sum over k of CIN(k+1) * exp(ISIGN * 2 pi i k n / NN), n = 0..NN-1, with no
/// scale factor. CIN is not changed; NN <= 0 leaves COUT alone. A power-of-two NN takes the
/// radix-2 pass in single precision; any other NN up to fourier_any_length_capacity takes
/// Bluestein's method (fourier_any_length.h). An index beyond a capacity, ISIGN = 0 with
/// NN >= 2, or an overflow end the run with the run-time report.
void FOUR2(Four2Input CIN, Four2Output COUT, const int& NN, const int& ISIGN,
           std::source_location call = std::source_location::current());

}  // namespace tavro
