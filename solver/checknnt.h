#pragma once

#include <source_location>

namespace tavro {

/// The transform length check: an NFFT of 0 or below NPTS is replaced by the smallest of 1024,
/// 2048, ..., 32768 that is not less than NPTS (32768 when none is), and each candidate tried
/// leaves two trace records in TIME.OUT: k, then NPTS and the candidate.
void CHECKNNT(int& NFFT, const int& NPTS,
              std::source_location call = std::source_location::current());

}  // namespace tavro
