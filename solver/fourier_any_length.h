#pragma once

#include "solver/capacities.h"
#include "solver/complex.h"
#include "solver/fixed_array.h"

namespace tavro {

/// COUT(n+1) = sum over k of CIN(k+1) * exp(ISIGN * 2 pi i k n / NN), n = 0..NN-1, with no
/// scale factor, for any NN from 1 to fourier_any_length_capacity, by Bluestein's method: a
/// circular convolution of a power-of-two length (convolution_capacity) done with radix-2
/// passes. The chirp, the convolution and its passes run in double precision; the result is
/// rounded to single precision once. CIN is not changed. The plan (the chirp and the kernel's
/// transform) is kept for the last length and sign, so the forward and the inverse transform of
/// one length share it. NN above the capacity ends the run with the subscript report, ISIGN = 0
/// with the divide-by-zero report, like the radix-2 pass; NN <= 0 leaves COUT alone.
void fourier_any_length(ArrayArg<const Complex> CIN, ArrayArg<Complex> COUT, int NN, int ISIGN);

}  // namespace tavro
