#pragma once

#include <utility>

#include "solver/run_time.h"

namespace tavro {

/// Reorders NN complex values (NN a power of two) held as pairs in DATA(1..2*NN), real part
/// first, into bit-reversed order: the first step of a radix-2 transform in place. DATA is any
/// 1-based checked array of reals.
template <class Work>
void bit_reversal(Work& DATA, int NN) {
  const int N = multiply_checked(2, NN);
  int J = 1;
  for (int I = 1; I <= N; I += 2) {
    if (J > I) {
      std::swap(DATA(J), DATA(I));
      std::swap(DATA(J + 1), DATA(I + 1));
    }
    int M = N / 2;
    while (M >= 2 && J > M) {
      J -= M;
      M /= 2;
    }
    J += M;
  }
}

}  // namespace tavro
