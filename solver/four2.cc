#include "solver/four2.h"

#include "solver/fourier_any_length.h"
#include "solver/radix2_pass.h"

namespace tavro {
namespace {

// Two reals per complex value of the longest sequence: 2 * 33000.
constexpr int fdata_capacity = 2 * four2_capacity;

bool is_power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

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
  radix2_pass(FDATA, NN, ISIGN);
  check_fp();  // a sum beyond the single-precision range, or an infinite input
  for (int k = 1; k <= NN; ++k) COUT(k) = {FDATA(2 * k - 1), FDATA(2 * k)};
}

}  // namespace tavro
