#include "eqlin/rvt/peak_factor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>

#include "eqlin/rvt/oscillator_moments.h"

namespace eqlin::rvt {

namespace {

constexpr double pi = std::numbers::pi;

// Gauss-Legendre nodes and weights of order 24 on [-1, 1], the positive half.
constexpr double gauss_nodes[] = {0.064056892862605626, 0.19111886747361631, 0.31504267969616337,
                                  0.43379350762604514,  0.54542147138883954, 0.64809365193697557,
                                  0.74012419157855436,  0.82000198597390292, 0.88641552700440103,
                                  0.93827455200273276,  0.9747285559713095,  0.99518721999702136};
constexpr double gauss_weights[] = {
    0.12793819534675216,  0.1258374563468283,   0.12167047292780339,  0.1155056680537256,
    0.10744427011596563,  0.097618652104113888, 0.086190161531953276, 0.073346481411080306,
    0.059298584915436781, 0.044277438817419806, 0.028531388628933663, 0.012341229799987199};

// The 24-point Gauss-Legendre rule for the integral of f over [a, b].
template <class Function>
double gauss_legendre(Function f, double a, double b) {
  const double half = (b - a) / 2, middle = (a + b) / 2;
  double sum = 0;
  for (int i = 0; i < 12; ++i)
    sum +=
        gauss_weights[i] * (f(middle - half * gauss_nodes[i]) + f(middle + half * gauss_nodes[i]));
  return half * sum;
}

// The integral over r from 0 to infinity of `survival`(r) = 1 - F(r), the complement of the
// distribution of a peak factor, which falls from 1 to 0: E[r] = integral of (1 - F) dr.
// `end` is where the tail left out is below 1e-7. The flat start (1 - F above 1 - 1e-12) is
// found by bisection and counted as its length; the rest, the fall and the tail, takes one
// 24-point Gauss-Legendre rule. Against an adaptive Simpson quadrature in long double, for
// 0.1 to 1e7 crossings or extrema and every bandwidth, both peak factors are within 2e-7
// relative with 32 evaluations (CLH56 below one extremum: 1e-5 at 0.1 extrema, 48).
template <class Survival>
double expected_peak_factor(Survival survival, double end) {
  double flat = 0, falling = end;
  while (falling - flat > 0.05) {
    const double middle = (flat + falling) / 2;
    (survival(middle) >= 1 - 1e-12 ? flat : falling) = middle;
  }
  return flat + gauss_legendre(survival, flat, end);
}

// 1 - e^t for t <= 0, from e^t where that is already known: 1 - e^t itself is exact to a
// few units in the last place once e^t < 0.7, so expm1 is needed only close to 0.
double one_less_exp(double t, double exp_t) {
  return t < -0.35 ? 1 - exp_t : -std::expm1(t);
}
double one_less_exp(double t) {
  return t < -0.35 ? 1 - std::exp(t) : -std::expm1(t);
}

// The exact integrals over [a, b] of f^k (k = 0, 1, 2, 4) times the linear function from p_a
// to p_b, written about the midpoint c so that no difference of large powers is taken and
// with no division: with h = b - a, s = p_a + p_b, d = p_b - p_a, they are
//   s h / 2,  s c h / 2 + d h^2 / 12,  s (c^2 h + h^3 / 12) / 2 + d c h^2 / 6,
//   s (c^4 h + c^2 h^3 / 2 + h^5 / 80) / 2 + d (c^3 h^2 / 3 + c h^4 / 20).
// add_interval adds the eleven products of s or d into `terms`, in the order of
// moments_of_terms, which divides once at the end; T is a double or a vector of them.
constexpr int term_count = 11;
template <class T>
void add_interval(const T& a, const T& b, const T& pa, const T& pb, T* terms) {
  const T h = b - a, c = a + (b - a) * 0.5, s = pa + pb, d = pb - pa;
  const T h2 = h * h, c2 = c * c, sh = s * h, dh2 = d * h2;
  terms[0] += sh;
  terms[1] += sh * c;
  terms[2] += dh2;
  terms[3] += sh * c2;
  terms[4] += sh * h2;
  terms[5] += dh2 * c;
  terms[6] += sh * c2 * c2;
  terms[7] += sh * c2 * h2;
  terms[8] += sh * h2 * h2;
  terms[9] += dh2 * c2 * c;
  terms[10] += dh2 * c * h2;
}
void moments_of_terms(const double* t, double* k) {
  k[0] = t[0] / 2;
  k[1] = t[1] / 2 + t[2] / 12;
  k[2] = t[3] / 2 + t[4] / 24 + t[5] / 6;
  k[3] = t[6] / 2 + t[7] / 4 + t[8] / 160 + t[9] / 3 + t[10] / 20;
}

using Quad = double __attribute__((vector_size(32)));
using QuadMask = long long __attribute__((vector_size(32)));

// The four integrals of add_interval summed over the intervals of (f, x) with |X|^2 = x^2 (or
// with |X|^2 = x where `Squares` is false: x already a power spectrum), four intervals at a
// time, built for AVX2 where the processor has it (the same operations in the same order
// either way). False where a frequency does not increase.
template <bool Squares>
__attribute__((always_inline)) inline bool sums_of(const double* f, const double* x,
                                                   std::size_t intervals, double* sums) {
  Quad terms[term_count] = {};
  QuadMask increasing = {-1, -1, -1, -1};
  std::size_t i = 0;
  Quad a, b, xa, xb;  // loaded through memcpy: a function returning a Quad changes the ABI
  for (; i + 4 <= intervals; i += 4) {
    std::memcpy(&a, f + i, sizeof a);
    std::memcpy(&b, f + i + 1, sizeof b);
    std::memcpy(&xa, x + i, sizeof xa);
    std::memcpy(&xb, x + i + 1, sizeof xb);
    increasing &= b > a;
    if constexpr (Squares) {
      const Quad pa = xa * xa, pb = xb * xb;
      add_interval(a, b, pa, pb, terms);
    } else {
      add_interval(a, b, xa, xb, terms);
    }
  }
  bool ok = increasing[0] && increasing[1] && increasing[2] && increasing[3];
  double total[term_count] = {};
  for (; i < intervals; ++i) {
    ok = ok && f[i + 1] > f[i];
    if constexpr (Squares)
      add_interval(f[i], f[i + 1], x[i] * x[i], x[i + 1] * x[i + 1], total);
    else
      add_interval(f[i], f[i + 1], x[i], x[i + 1], total);
  }
  for (int m = 0; m < term_count; ++m)
    total[m] += (terms[m][0] + terms[m][1]) + (terms[m][2] + terms[m][3]);
  moments_of_terms(total, sums);
  return ok;
}

#if defined(__x86_64__)
__attribute__((target_clones("avx2", "default")))
#endif
bool moment_sums(const double* f, const double* x, std::size_t intervals, double* sums) {
  return sums_of<true>(f, x, intervals, sums);
}

#if defined(__x86_64__)
__attribute__((target_clones("avx2", "default")))
#endif
bool power_moment_sums(const double* f, const double* power, std::size_t intervals,
                       double* sums) {
  return sums_of<false>(f, power, intervals, sums);
}

SpectralMoments moments_by(bool (*sums)(const double*, const double*, std::size_t, double*),
                           std::span<const double> frequency_hz, std::span<const double> values) {
  if (frequency_hz.size() != values.size())
    throw std::invalid_argument("spectral moments: " + std::to_string(frequency_hz.size()) +
                                " frequencies but " + std::to_string(values.size()) +
                                " amplitudes");
  if (frequency_hz.size() < 2) return {};
  double k[4];
  if (!sums(frequency_hz.data(), values.data(), frequency_hz.size() - 1, k))
    throw std::invalid_argument("spectral moments: the frequencies must increase");
  const double w = 2 * pi;
  return {2 * k[0], 2 * w * k[1], 2 * w * w * k[2], 2 * w * w * w * w * k[3]};
}

}  // namespace

SpectralMoments spectral_moments(std::span<const double> frequency_hz,
                                 std::span<const double> amplitude) {
  return moments_by(moment_sums, frequency_hz, amplitude);
}

SpectralMoments power_spectral_moments(std::span<const double> frequency_hz,
                                       std::span<const double> power) {
  return moments_by(power_moment_sums, frequency_hz, power);
}

double vanmarcke_peak_factor(double zero_crossings, double bandwidth) {
  // Vanmarcke (1975): F(r) = (1 - e^{-r^2/2}) exp(-N_z e^{-r^2/2} (1 - e^{-sqrt(pi/2) delta_e
  // r}) / (1 - e^{-r^2/2})), with the effective bandwidth delta_e = delta^1.2 for the
  // clumping of crossings.
  const double n = zero_crossings;
  const double c = std::sqrt(pi / 2) * std::pow(bandwidth, 1.2);
  const auto survival = [n, c](double r) {
    if (r == 0) return 1.0;
    const double a = std::exp(-r * r / 2);
    const double x = n * a * one_less_exp(-c * r) / one_less_exp(-r * r / 2, a);
    const double e = std::exp(-x);
    return one_less_exp(-x, e) + a * e;  // 1 - (1 - a) e^{-x} without cancellation
  };
  // 1 - F <= (1 + N_z) e^{-r^2/2} beyond r = 3, whose integral from `end` is below 1e-7.
  return expected_peak_factor(survival, std::sqrt(2 * std::log((1 + n) * 1e7)));
}

double cartwright_longuet_higgins_peak_factor(double extrema, double xi) {
  // Cartwright & Longuet-Higgins (1956) in Boore (2003)'s form: y_max / y_rms =
  // sqrt(2) * integral over z of 1 - (1 - xi e^{-z^2})^{N_e}; with r = sqrt(2) z it is the
  // integral over r of 1 - (1 - xi e^{-r^2/2})^{N_e}.
  const double n = extrema;
  const auto survival = [n, xi](double r) {
    return -std::expm1(n * std::log1p(-xi * std::exp(-r * r / 2)));
  };
  // 1 - F <= max(N_e, 1) e^{-r^2/2}.
  const double end = std::sqrt(2 * std::log(std::max(n, 1.0) * 1e7));
  if (n >= 1) return expected_peak_factor(survival, end);
  // Below one extremum 1 - F = 1 - (r^2 / 2)^{N_e} near 0 (xi near 1) has a cusp there, which
  // r = t^4 on [0, 1] smooths to t^{8 N_e + 3}.
  const auto smoothed = [&survival](double t) { return 4 * t * t * t * survival(t * t * t * t); };
  return gauss_legendre(smoothed, 0, 1) + gauss_legendre(survival, 1, end);
}

double oscillator_rms_duration(double duration_s, double period_s, double damping) {
  // Boore & Joyner (1984): D_rms = D_gm + D_0 gamma^3 / (gamma^3 + 1/3), gamma = D_gm / T_n,
  // D_0 = T_n / (2 pi zeta), the oscillator's decay time.
  const double gamma = duration_s / period_s;
  const double g3 = gamma * gamma * gamma;
  return duration_s + period_s / (2 * pi * damping) * (g3 / (g3 + 1.0 / 3));
}

PeakCalculator::PeakCalculator(PeakFactorModel model, double duration_s, std::optional<Event> event)
    : model_(model), duration_s_(duration_s), event_(event) {
  if (!(std::isfinite(duration_s) && duration_s > 0))
    throw std::invalid_argument("the ground motion's duration must be finite and above 0 s, not " +
                                std::to_string(duration_s));
  // Boore & Thompson (2015) publish their rms-duration coefficients as tables of magnitude and
  // distance in their electronic supplement, derived with Der Kiureghian (1980)'s peak factor;
  // they are not carried here, and no numbers stand in for them.
  if (model == PeakFactorModel::bt15)
    throw std::invalid_argument(
        "the Boore & Thompson (2015) coefficients are not available in this build");
}

double PeakCalculator::peak_factor(const SpectralMoments& m) const {
  if (model_ == PeakFactorModel::clh56) {
    // Boore (2003): N_e = (1/pi) sqrt(m4/m2) D extrema, xi = m2 / sqrt(m0 m4) <= 1.
    const double extrema = std::sqrt(m.m4 / m.m2) / pi * duration_s_;
    return cartwright_longuet_higgins_peak_factor(extrema,
                                                  std::min(m.m2 / std::sqrt(m.m0 * m.m4), 1.0));
  }
  // Vanmarcke (1975): N_z = (1/pi) sqrt(m2/m0) D zero crossings, delta = sqrt(1 - m1^2/(m0 m2)).
  const double crossings = std::sqrt(m.m2 / m.m0) / pi * duration_s_;
  const double bandwidth = std::sqrt(std::max(1 - m.m1 * m.m1 / (m.m0 * m.m2), 0.0));
  return vanmarcke_peak_factor(crossings, bandwidth);
}

double PeakCalculator::peak(std::span<const double> frequency_hz,
                            std::span<const double> amplitude) const {
  return peak_of_moments(spectral_moments(frequency_hz, amplitude));
}

double PeakCalculator::peak_of_power(std::span<const double> frequency_hz,
                                     std::span<const double> power) const {
  return peak_of_moments(power_spectral_moments(frequency_hz, power));
}

double PeakCalculator::peak_of_moments(const SpectralMoments& m) const {
  if (!(m.m0 > 0 && m.m2 > 0)) return 0;
  // The motion's rms over the ground-motion duration: sqrt(m0 / D_gm) (Parseval).
  return peak_factor(m) * std::sqrt(m.m0 / duration_s_);
}

std::vector<double> PeakCalculator::response_spectrum(std::span<const double> frequency_hz,
                                                      std::span<const double> fas,
                                                      std::span<const double> periods_s,
                                                      double damping) const {
  if (frequency_hz.size() != fas.size())
    throw std::invalid_argument("response spectrum: " + std::to_string(frequency_hz.size()) +
                                " frequencies but " + std::to_string(fas.size()) + " amplitudes");
  for (std::size_t i = 0; i + 1 < frequency_hz.size(); ++i)
    if (!(frequency_hz[i + 1] > frequency_hz[i]) || !(frequency_hz[i] >= 0))
      throw std::invalid_argument("response spectrum: the frequencies must increase from 0 Hz");
  if (!(damping > 0 && damping < 1))
    throw std::invalid_argument("response spectrum: the damping must be above 0 and below 1, not " +
                                std::to_string(damping));
  double longest = 0;
  for (const double period : periods_s) {
    if (!(std::isfinite(period) && period > 0))
      throw std::invalid_argument("response spectrum: a period must be finite and above 0 s, not " +
                                  std::to_string(period));
    longest = std::max(longest, period);
  }
  std::vector<double> psa(periods_s.size(), 0.0);
  if (periods_s.empty()) return psa;
  const OscillatorMoments oscillators(frequency_hz, fas,
                                      OscillatorMoments::relative_step_for(damping), 0.5 / longest);
  for (std::size_t i = 0; i < periods_s.size(); ++i) {
    const double period = periods_s[i];
    const SpectralMoments m = oscillators.moments(1 / period, damping);
    if (!(m.m0 > 0 && m.m2 > 0)) continue;
    // Boore (2003), after Boore & Joyner (1984): the rms of the oscillator's response takes
    // its energy m0 over the rms duration D_rms, since the oscillator keeps ringing after the
    // shaking; the number of crossings or extrema in the peak factor is counted over D_gm,
    // the time the motion is strong (peak_factor uses duration_s_).
    psa[i] =
        peak_factor(m) * std::sqrt(m.m0 / oscillator_rms_duration(duration_s_, period, damping));
  }
  return psa;
}

}  // namespace eqlin::rvt
