#pragma once

#include <source_location>

#include "solver/complex.h"
#include "solver/fixed_array.h"
#include "solver/record_sink.h"

namespace tavro {

/// Record lengths, without the line end: TAVRO.OUT 6 + 11 + 1 + 11 + 11 + 2 + 11 = 53; a
/// boundary file 11 + 11 + 2 + 11 + 11 = 46.
inline constexpr int main_record_length = 53;
inline constexpr int boundary_record_length = 46;

/// The name of the file of a boundary at `hundredths` of the length unit below the surface:
/// "P", the number right-aligned in six characters (wider when it needs more), ".OUT".
/// Writes at most 17 characters and returns their count.
int boundary_file_name(char* out, int hundredths);

/// DEPTH(1) = 0, DEPTH(J) = DEPTH(J-1) + THK(J-1) for J = 2..NL+1; then opens the file of each
/// boundary 1..NL+1, named after its depth in hundredths, truncated.
void DSRFILE(const int& N, const int& NL, ArrayArg<const float> THK, ArrayArg<float> DEPTH,
             std::source_location call = std::source_location::current());

/// Gives `records` this frequency's record of TAVRO.OUT (I, W, H(I), |H(I)|), then that of each
/// boundary file 1..NL+1 (U(J), S(J)).
void OUTPUT(const int& N, const int& NL, const int& NF, const int& I, const float& W,
            ArrayArg<const Complex> H, ArrayArg<const Complex> U, ArrayArg<const Complex> S,
            RecordSink& records, std::source_location call = std::source_location::current());

}  // namespace tavro
