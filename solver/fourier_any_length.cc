#include "solver/fourier_any_length.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "solver/bit_reversal.h"

namespace tavro {
namespace {

struct DoubleComplex {
  double re = 0.0;
  double im = 0.0;
};

DoubleComplex times(DoubleComplex a, DoubleComplex b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// Two reals per complex value of the longest convolution.
constexpr int work_capacity = 2 * convolution_capacity;

// chirp(k+1) = exp(i pi s k^2 / NN) for the cached length and sign s.
FixedArray<DoubleComplex, fourier_any_length_capacity> chirp;
// The transform of the conjugate chirp laid out circularly (entries m and M-m), divided by M.
FixedArray<DoubleComplex, convolution_capacity> kernel_spectrum;
// The sequence being convolved, as pairs of reals, real part first.
FixedArray<double, work_capacity> work;
// twiddle(m+1) = exp(-2 pi i m / M), m = 0..M/2-1, for the cached convolution length M.
FixedArray<DoubleComplex, convolution_capacity / 2> twiddle;

int cached_length = 0;  // 0: nothing cached yet
long long cached_sign = 0;
int convolution_length = 0;

DoubleComplex work_entry(int m) {
  return {work(2 * m - 1), work(2 * m)};
}
void set_work_entry(int m, DoubleComplex z) {
  work(2 * m - 1) = z.re;
  work(2 * m) = z.im;
}

// The radix-2 transform of work(1..2M) with the exponent's sign: bit reversal, then the
// butterflies block by block, so that each stage sweeps the array once in order (the work array
// of the longest convolution is larger than a core's cache), with twiddle factors from the table.
void convolution_pass(int M, int sign) {
  bit_reversal(work, M);
  for (int half = 1; half < M; half *= 2) {
    const int stride = M / (2 * half);
    for (int start = 1; start <= M; start += 2 * half) {
      for (int j = 0; j < half; ++j) {
        DoubleComplex w = twiddle(j * stride + 1);
        if (sign > 0) w.im = -w.im;
        const int a = start + j;
        const int b = a + half;
        const DoubleComplex t = times(w, work_entry(b));
        const DoubleComplex u = work_entry(a);
        set_work_entry(b, {u.re - t.re, u.im - t.im});
        set_work_entry(a, {u.re + t.re, u.im + t.im});
      }
    }
  }
}

// Sets up the chirp and the kernel's transform for length NN and the exponent's sign s, given
// modulo 2*NN. The chirp's angle is pi * (s k^2 mod 2NN) / NN: reducing the index product
// first keeps the angle below 2 pi and exact to double rounding for every k.
void prepare(int NN, long long s) {
  const long long period = 2LL * NN;
  for (int k = 0; k < NN; ++k) {
    const long long turns = (s * ((static_cast<long long>(k) * k) % period)) % period;
    const double angle = std::numbers::pi * static_cast<double>(turns) / NN;
    chirp(k + 1) = {std::cos(angle), std::sin(angle)};
  }

  int M = 1;
  while (M < 2 * NN - 1) M *= 2;
  for (int m = 0; m < M / 2; ++m) {
    const double angle = -2.0 * std::numbers::pi * m / M;
    twiddle(m + 1) = {std::cos(angle), std::sin(angle)};
  }
  for (int m = 1; m <= 2 * M; ++m) work(m) = 0.0;
  for (int m = 0; m < NN; ++m) {
    const DoubleComplex conjugate{chirp(m + 1).re, -chirp(m + 1).im};
    set_work_entry(m + 1, conjugate);
    if (m > 0) set_work_entry(M - m + 1, conjugate);
  }
  convolution_pass(M, forward_transform);
  for (int m = 1; m <= M; ++m) {
    const DoubleComplex z = work_entry(m);
    kernel_spectrum(m) = {z.re / M, z.im / M};
  }

  cached_length = NN;
  cached_sign = s;
  convolution_length = M;
}

}  // namespace

void fourier_any_length(Four2Input CIN, Four2Output COUT, int NN, int ISIGN) {
  if (NN > fourier_any_length_capacity) fail_subscript(std::source_location::current());
  if (ISIGN == 0) fail(errors::fp_divide_by_zero, "MATH", std::source_location::current());
  if (NN <= 0) return;

  // A positive sign is the conjugate of the negative one: conj(F_-s(conj x)) = F_s(x), so the
  // forward and the inverse transform of one length use the same chirp.
  const bool conjugated = ISIGN > 0;
  const long long period = 2LL * NN;
  const long long s = ((-std::llabs(ISIGN)) % period + period) % period;
  if (NN != cached_length || s != cached_sign) prepare(NN, s);
  const int M = convolution_length;

  for (int k = 1; k <= NN; ++k) {
    const DoubleComplex x{static_cast<double>(CIN(k).re), conjugated
                                                              ? -static_cast<double>(CIN(k).im)
                                                              : static_cast<double>(CIN(k).im)};
    set_work_entry(k, times(x, chirp(k)));
  }
  for (int m = NN + 1; m <= M; ++m) set_work_entry(m, {});
  convolution_pass(M, forward_transform);
  for (int m = 1; m <= M; ++m) set_work_entry(m, times(work_entry(m), kernel_spectrum(m)));
  convolution_pass(M, inverse_transform);

  for (int n = 1; n <= NN; ++n) {
    const DoubleComplex y = times(chirp(n), work_entry(n));
    COUT(n) = {static_cast<float>(y.re), static_cast<float>(conjugated ? -y.im : y.im)};
  }
  check_fp();  // a result beyond the single-precision range, or an infinite input
}

}  // namespace tavro
