#include "solver/fourier_any_length.h"

#include <array>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>

#include "solver/bit_reversal.h"
#include "solver/run_time.h"

namespace tavro {
namespace {

using Entry = std::complex<double>;

// Entries 1..M of a sequence of complex values as the pairs of reals, real part first, that
// bit_reversal reorders: a std::complex<double> is laid out as two doubles.
struct AsPairs {
  Entry* entries;
  double& operator()(int i) const { return reinterpret_cast<double*>(entries)[i - 1]; }
};

// The state of the transform of one length and sign: its chirp, the transform of the
// convolution kernel and the twiddle factors of the convolution's radix-2 passes. Every index
// below stays within the arrays once the length has passed its check in fourier_any_length.
class Plan {
 public:
  bool is_for(int NN, int s) const { return NN == length_ && s == sign_; }

  // Sets up length NN with the exponent's sign s, given modulo 2 NN.
  void prepare(int NN, int s);

  // COUT(1..NN) from CIN(1..NN); `conjugated`: the transform of the opposite sign, as
  // conj(F_-s(conj x)) = F_s(x).
  void execute(ArrayArg<const Complex> CIN, ArrayArg<Complex> COUT, bool conjugated);

 private:
  // The radix-2 transform of work_[0..M-1], exp(-2 pi i / M) or, inverse, its conjugate: bit
  // reversal, then the butterflies block by block, so that each stage sweeps the array once in
  // order (the work array of the longest convolution is larger than a core's cache).
  template <bool inverse>
  void convolution_pass();

  int length_ = 0;  // 0: not prepared yet
  int sign_ = 0;
  int M_ = 0;  // the convolution's length
  // chirp_[k] = exp(i pi s k^2 / NN).
  std::array<Entry, fourier_any_length_capacity> chirp_{};
  // The transform of the conjugate chirp laid out circularly (entries m and M-m), divided by M.
  std::array<Entry, convolution_capacity> kernel_spectrum_{};
  // The sequence being convolved.
  std::array<Entry, convolution_capacity> work_{};
  // twiddle_[m] = exp(-2 pi i m / M), m = 0..M/2-1.
  std::array<Entry, convolution_capacity / 2> twiddle_{};
};

template <bool inverse>
void Plan::convolution_pass() {
  const auto M = static_cast<std::size_t>(M_);
  AsPairs pairs{work_.data()};
  bit_reversal(pairs, M_);
  for (std::size_t half = 1; half < M; half *= 2) {
    const std::size_t stride = M / (2 * half);
    for (std::size_t start = 0; start < M; start += 2 * half) {
      for (std::size_t j = 0; j < half; ++j) {
        const std::size_t k = j * stride;  // below M / 2
        const Entry w = inverse ? std::conj(twiddle_[k]) : twiddle_[k];
        const std::size_t a = start + j;
        const std::size_t b = a + half;
        const Entry t = w * work_[b];
        const Entry u = work_[a];
        work_[b] = u - t;
        work_[a] = u + t;
      }
    }
  }
}

void Plan::prepare(int NN, int s) {
  // The chirp's angle is pi (s k^2 mod 2NN) / NN, below 2 pi and exact to double rounding for
  // every k. s k^2 mod 2NN follows (k+1)^2 = k^2 + 2k + 1: each step adds s (2k + 1), which
  // itself grows by 2s, all modulo 2NN (below 2^17).
  const int period = 2 * NN;
  const int twice_s = (2 * s) % period;
  int turns = 0;
  int step = s;
  const auto n = static_cast<std::size_t>(NN);
  for (std::size_t k = 0; k < n; ++k) {
    const double angle = std::numbers::pi * static_cast<double>(turns) / NN;
    chirp_[k] = {std::cos(angle), std::sin(angle)};
    turns = (turns + step) % period;
    step = (step + twice_s) % period;
  }

  std::size_t M = 1;
  while (M < 2 * n - 1) M *= 2;
  M_ = static_cast<int>(M);
  const auto length = static_cast<double>(M);
  for (std::size_t m = 0; m < M / 2; ++m) {
    const double angle = -2.0 * std::numbers::pi * static_cast<double>(m) / length;
    twiddle_[m] = {std::cos(angle), std::sin(angle)};
  }
  for (std::size_t m = 0; m < M; ++m) work_[m] = {};
  for (std::size_t m = 0; m < n; ++m) {
    const Entry conjugate = std::conj(chirp_[m]);
    work_[m] = conjugate;
    if (m > 0) work_[M - m] = conjugate;
  }
  convolution_pass<false>();
  for (std::size_t m = 0; m < M; ++m)
    kernel_spectrum_[m] = {work_[m].real() / length, work_[m].imag() / length};

  length_ = NN;
  sign_ = s;
}

void Plan::execute(ArrayArg<const Complex> CIN, ArrayArg<Complex> COUT, bool conjugated) {
  const auto n = static_cast<std::size_t>(length_);
  const auto M = static_cast<std::size_t>(M_);
  for (std::size_t m = 0; m < n; ++m) {
    const Complex& x = CIN(static_cast<int>(m + 1));
    const Entry value{static_cast<double>(x.re),
                      conjugated ? -static_cast<double>(x.im) : static_cast<double>(x.im)};
    work_[m] = value * chirp_[m];
  }
  for (std::size_t m = n; m < M; ++m) work_[m] = {};
  convolution_pass<false>();
  for (std::size_t m = 0; m < M; ++m) work_[m] = work_[m] * kernel_spectrum_[m];
  convolution_pass<true>();

  for (std::size_t m = 0; m < n; ++m) {
    const Entry y = chirp_[m] * work_[m];
    COUT(static_cast<int>(m + 1)) = {static_cast<float>(y.real()),
                                     static_cast<float>(conjugated ? -y.imag() : y.imag())};
  }
}

Plan plan;

}  // namespace

void fourier_any_length(ArrayArg<const Complex> CIN, ArrayArg<Complex> COUT, int NN, int ISIGN) {
  if (NN > fourier_any_length_capacity) fail_subscript(std::source_location::current());
  if (ISIGN == 0) fail(errors::fp_divide_by_zero, "MATH", std::source_location::current());
  if (NN <= 0) return;

  // A positive sign is the conjugate of the negative one, so the forward and the inverse
  // transform of one length share the plan.
  const long long period = 2LL * NN;
  const int s = static_cast<int>(((-std::llabs(ISIGN)) % period + period) % period);
  if (!plan.is_for(NN, s)) plan.prepare(NN, s);
  plan.execute(CIN, COUT, ISIGN > 0);
  check_fp();  // a result beyond the single-precision range, or an infinite input
}

}  // namespace tavro
