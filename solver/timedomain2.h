#pragma once

#include "solver/model_data.h"

namespace tavro {

/// Carries the scaled base record ACC(1..NPTS) (N: ACC's declared length) to the surface:
/// pads it with zeros to NFFT, transforms it forward with FOUR2 and divides by NFFT, multiplies
/// bin n by TF(n+1) for n up to NFFT/2 and by the conjugate of its mirror TF(NFFT+1-n) above
/// (an even length's Nyquist bin conjugated in place), drops the imaginary parts of bin 0 and
/// of an even length's Nyquist bin, and transforms back into RESP(1..NFFT), whose real parts
/// are the surface history. Any NFFT up to 32768 is a true transform of that length; a longer
/// one ends the run with the subscript report.
void TIMEDOMAIN2(const int& N, const int& NFFT, const int& NPTS,
                 const FixedArray<float, record_capacity>& ACC,
                 const FixedArray<Complex, frequency_capacity>& TF,
                 FixedArray<Complex, response_capacity>& RESP,
                 std::source_location call = std::source_location::current());

}  // namespace tavro
