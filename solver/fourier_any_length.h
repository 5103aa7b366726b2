#pragma once

#include "solver/four2.h"

namespace tavro {

/// The longest transform that is not a power of two: the longest record and response, 32768
/// entries (so lengths up to 32767 in practice).
inline constexpr int fourier_any_length_capacity = 32768;

/// Bluestein's method turns a transform of length NN into a circular convolution of length
/// M >= 2*NN - 1, done with radix-2 passes; for NN = 32767, M = 65536 (the least power of two
/// not below 2 * 32767 - 1 = 65533).
inline constexpr int convolution_capacity = 65536;

/// COUT(n+1) = sum over k of CIN(k+1) * exp(ISIGN * 2 pi i k n / NN), n = 0..NN-1, with no
/// scale factor, for any NN from 1 to fourier_any_length_capacity, by Bluestein's method: the
/// chirp, the convolution and its radix-2 passes run in double precision, the result is rounded
/// to single precision once. CIN is not changed. Work arrays are static; the chirp and the
/// kernel's transform are kept for the last length and sign, so the forward and the inverse
/// transform of one length share them. NN above the capacity ends the run with the subscript
/// report, ISIGN = 0 with the divide-by-zero report, like the radix-2 pass.
void fourier_any_length(Four2Input CIN, Four2Output COUT, int NN, int ISIGN);

}  // namespace tavro
