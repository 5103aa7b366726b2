#pragma once

#include <source_location>

#include "solver/fixed_array.h"

namespace tavro {

/// Derives the grid from the base record so that grid point k is the (k-1)-th frequency of the
/// transform of length NFFT, 0.0001 rad/s above it, and the grid stops near 2 pi / TMIN or at
/// NFFT/2 steps. A statement of the main program: `where` is its place there.
void derive_grid(const float& PI, const int& NFFT, const float& DT, const float& TMIN,
                 float& OMEGA0, float& DOMEGA, int& NSTEP,
                 std::source_location where = std::source_location::current());

/// OMEGA(i) = (i-1) DOMEGA + OMEGA0 for i = 1..NSTEP+1, each from its index; NFREQ = NSTEP+1.
void MODFREQ(const int& N, const float& OMEGA0, const float& DOMEGA, const int& NSTEP,
             ArrayArg<float> OMEGA, int& NFREQ,
             std::source_location call = std::source_location::current());

}  // namespace tavro
