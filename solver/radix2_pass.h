#pragma once

#include <cmath>
#include <type_traits>
#include <utility>

#include "solver/run_time.h"

namespace tavro {

/// The in-place radix-2 transform of NN complex values (NN a power of two) held as pairs in
/// DATA(1..2*NN), real part first: bit reversal, then the butterflies, with the twiddle factor
/// advanced by its recurrence in double precision. The data and the butterfly temporaries keep
/// the precision of DATA's elements (float in FOUR2, double inside Bluestein's method). No
/// scale factor. DATA is any 1-based checked array of float or double.
template <class Work>
void radix2_pass(Work& DATA, int NN, int ISIGN) {
  using Real = std::remove_reference_t<decltype(DATA(1))>;
  static_assert(std::is_floating_point_v<Real>);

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

  int MMAX = 2;
  while (N > MMAX) {
    const int ISTEP = 2 * MMAX;
    const double THETA = 6.28318530717959 / multiply_checked(ISIGN, MMAX);
    check_fp();  // ISIGN = 0 divides by zero
    const double half_sine = std::sin(0.5 * THETA);
    const double WPR = -2.0 * half_sine * half_sine;
    const double WPI = std::sin(THETA);
    double WR = 1.0;
    double WI = 0.0;
    for (int M = 1; M <= MMAX; M += 2) {
      for (int I = M; I <= N; I += ISTEP) {
        const int J = I + MMAX;
        const Real TEMPR = static_cast<Real>(WR * static_cast<double>(DATA(J)) -
                                             WI * static_cast<double>(DATA(J + 1)));
        const Real TEMPI = static_cast<Real>(WR * static_cast<double>(DATA(J + 1)) +
                                             WI * static_cast<double>(DATA(J)));
        DATA(J) = DATA(I) - TEMPR;
        DATA(J + 1) = DATA(I + 1) - TEMPI;
        DATA(I) = DATA(I) + TEMPR;
        DATA(I + 1) = DATA(I + 1) + TEMPI;
      }
      const double WTEMP = WR;
      WR = WR * WPR - WI * WPI + WR;
      WI = WI * WPR + WTEMP * WPI + WI;
    }
    MMAX = ISTEP;
  }
}

}  // namespace tavro
