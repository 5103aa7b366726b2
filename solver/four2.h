#pragma once

#include <source_location>
#include <type_traits>

#include "solver/complex.h"
#include "solver/fixed_array.h"
#include "solver/run_time.h"

namespace tavro {

/// Capacity of the sequences that the time-domain step hands to FOUR2: the longest record
/// (32768 samples) with room to spare.
inline constexpr int four2_capacity = 33000;
using Four2Sequence = FixedArray<Complex, four2_capacity>;

/// The sign of the exponent of the transform.
inline constexpr int forward_transform = -1;
inline constexpr int inverse_transform = +1;

/// A complex sequence as FOUR2 receives it: the caller's array and its capacity, against which
/// every index is checked. Element is Complex for the result, const Complex for the input.
template <class Element>
class SequenceArg {
 public:
  template <int Capacity>
    requires std::is_const_v<Element>
  SequenceArg(const FixedArray<Complex, Capacity>& array)  // implicit: passed like the array
      : data_(&array(1)), capacity_(Capacity) {}
  template <int Capacity>
    requires(!std::is_const_v<Element>)
  SequenceArg(FixedArray<Complex, Capacity>& array)  // implicit: passed like the array
      : data_(&array(1)), capacity_(Capacity) {}

  Element& operator()(int i, std::source_location where = std::source_location::current()) const {
    if (i < 1 || i > capacity_) fail_subscript(where);
    return data_[i - 1];
  }
  int capacity() const { return capacity_; }

 private:
  Element* data_;
  int capacity_;
};
using Four2Input = SequenceArg<const Complex>;
using Four2Output = SequenceArg<Complex>;

/// COUT(n+1) = sum over k of CIN(k+1) * exp(ISIGN * 2 pi i k n / NN), n = 0..NN-1, with no
/// scale factor. CIN is not changed; NN <= 0 leaves COUT alone. A power-of-two NN takes the
/// radix-2 pass in single precision; any other NN up to fourier_any_length_capacity takes
/// Bluestein's method (fourier_any_length.h). An index beyond a capacity, ISIGN = 0 with
/// NN >= 2, or an overflow end the run with the run-time report.
void FOUR2(Four2Input CIN, Four2Output COUT, const int& NN, const int& ISIGN,
           std::source_location call = std::source_location::current());

}  // namespace tavro
