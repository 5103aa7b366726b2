#include "solver/four2.h"

#include <cmath>

#include "solver/bit_reversal.h"
#include "solver/fourier_any_length.h"

namespace tavro {
namespace {

// Two reals per complex value of the longest sequence: 2 * 33000.
constexpr int fdata_capacity = 2 * four2_capacity;

bool is_power_of_two(int n) {
  return n > 0 && (n & (n - 1)) == 0;
}

}  // namespace

void FOUR2(Four2Input CIN, Four2Output COUT, const int& NN, const int& ISIGN,
           std::source_location call) {
  Routine routine("FOUR2", call);
  if (NN <= 0) return;
  if (!is_power_of_two(NN)) {
    fourier_any_length(CIN, COUT, NN, ISIGN);
    return;
  }

  static FixedArray<float, fdata_capacity> FDATA;
  for (int k = 1; k <= NN; ++k) {
    FDATA(2 * k - 1) = CIN(k).re;
    FDATA(2 * k) = CIN(k).im;
  }

  bit_reversal(FDATA, NN);

  // The butterflies: the twiddle factor (WR, WI) runs in double precision, advanced by its
  // recurrence with two sines per stage; the data and TEMPR, TEMPI stay in single precision.
  const int N = 2 * NN;
  int MMAX = 2;
  while (N > MMAX) {
    const int ISTEP = 2 * MMAX;
    // Volatile, so that the division is done before its check and not moved past it.
    const volatile double THETA = 6.28318530717959 / multiply_checked(ISIGN, MMAX);
    check_fp();  // ISIGN = 0 divides by zero
    const double half_sine = std::sin(0.5 * THETA);
    const double WPR = -2.0 * half_sine * half_sine;
    const double WPI = std::sin(THETA);
    double WR = 1.0;
    double WI = 0.0;
    for (int M = 1; M <= MMAX; M += 2) {
      for (int I = M; I <= N; I += ISTEP) {
        const int J = I + MMAX;
        const auto TEMPR = static_cast<float>(WR * static_cast<double>(FDATA(J)) -
                                              WI * static_cast<double>(FDATA(J + 1)));
        const auto TEMPI = static_cast<float>(WR * static_cast<double>(FDATA(J + 1)) +
                                              WI * static_cast<double>(FDATA(J)));
        FDATA(J) = FDATA(I) - TEMPR;
        FDATA(J + 1) = FDATA(I + 1) - TEMPI;
        FDATA(I) = FDATA(I) + TEMPR;
        FDATA(I + 1) = FDATA(I + 1) + TEMPI;
      }
      const double WTEMP = WR;
      WR = WR * WPR - WI * WPI + WR;
      WI = WI * WPR + WTEMP * WPI + WI;
    }
    MMAX = ISTEP;
  }

  for (int k = 1; k <= NN; ++k) COUT(k) = {FDATA(2 * k - 1), FDATA(2 * k)};
  // After the results are stored, so that every operation has been done: a sum beyond the
  // single-precision range, or an infinite input.
  check_fp();
}

}  // namespace tavro
