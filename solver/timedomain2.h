#pragma once

#include "solver/complex.h"
#include "solver/fixed_array.h"

namespace tavro {

/// Capacities of the time-domain step: the record, the transfer function, the response.
inline constexpr int record_capacity = 32768;
inline constexpr int frequency_capacity = 16385;
inline constexpr int response_capacity = 32768;

/// Carries the scaled base record ACC(1..NPTS) to the surface: pads it to NFFT, transforms it,
/// applies TF bin by bin and transforms back into RESP(1..NFFT).
void TIMEDOMAIN2(const int& N, const int& NFFT, const int& NPTS,
                 const FixedArray<float, record_capacity>& ACC,
                 const FixedArray<Complex, frequency_capacity>& TF,
                 FixedArray<Complex, response_capacity>& RESP,
                 std::source_location call = std::source_location::current());

}  // namespace tavro
