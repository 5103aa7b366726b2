#include "records/oscillator.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>
#include <vector>

namespace records {

Recurrence nigam_jennings(double omega, double zeta, double dt) {
  const double root = std::sqrt(1 - zeta * zeta);
  const double omega_d = omega * root;
  const double e = std::exp(-zeta * omega * dt);
  const double s = std::sin(omega_d * dt);
  const double c = std::cos(omega_d * dt);

  Recurrence r{};
  // Free vibration over the step.
  r.a11 = e * (c + zeta / root * s);
  r.a12 = e * s / omega_d;
  r.a21 = -e * omega / root * s;
  r.a22 = e * (c - zeta / root * s);

  // With a(t) = a0 + (a1 - a0) t/dt the particular solution is x_p = p + q t, where
  //   p = p0 a0 + p1 a1,  q = q0 a0 + q1 a1,
  // and the free part starts from (x0 - p, v0 - q). Collecting the terms in a0 and a1 of
  //   x1 = a11 (x0 - p) + a12 (v0 - q) + p + q dt,   v1 = a21 (x0 - p) + a22 (v0 - q) + q
  // gives the published coefficients.
  const double w2 = omega * omega;
  const double p0 = -1 / w2 - 2 * zeta / (w2 * omega * dt);
  const double p1 = 2 * zeta / (w2 * omega * dt);
  const double q0 = 1 / (w2 * dt);
  const double q1 = -q0;
  r.b11 = (1 - r.a11) * p0 + (dt - r.a12) * q0;
  r.b12 = (1 - r.a11) * p1 + (dt - r.a12) * q1;
  r.b21 = -r.a21 * p0 + (1 - r.a22) * q0;
  r.b22 = -r.a21 * p1 + (1 - r.a22) * q1;
  return r;
}

int substeps(double dt, double period) {
  // Beyond 1000 sub-steps the response of so stiff an oscillator follows the ground, whose
  // peaks lie on the samples.
  const double wanted = std::ceil(100 * dt / period);
  return static_cast<int>(std::clamp(wanted, 1.0, 1000.0));
}

double oscillator_steps(std::size_t samples, double dt, double period) {
  return samples < 2 ? 0.0 : static_cast<double>(samples - 1) * substeps(dt, period);
}

double peak_displacement(std::span<const double> acceleration, double dt, double period,
                         double zeta) {
  const int m = substeps(dt, period);
  const Recurrence r = nigam_jennings(2 * std::numbers::pi / period, zeta, dt / m);
  OscillatorState state;
  double peak = 0;
  for (std::size_t i = 0; i + 1 < acceleration.size(); ++i) {
    const double begin = acceleration[i];
    const double rise = acceleration[i + 1] - begin;
    double a0 = begin;
    for (int j = 1; j <= m; ++j) {
      // Each sub-step's end from its index, so the last one is the next sample exactly.
      const double a1 = j == m ? acceleration[i + 1] : begin + rise * j / m;
      state = advance(r, state, a0, a1);
      peak = std::max(peak, std::abs(state.x));
      a0 = a1;
    }
  }
  return peak;
}

namespace {

// One step of every oscillator: the arrays do not overlap, which lets the loop vectorise. The
// products and sums in the order of advance(), so each lane's arithmetic is the scalar one.
inline void advance_all(std::size_t n, const double* __restrict a11, const double* __restrict a12,
                        const double* __restrict a21, const double* __restrict a22,
                        const double* __restrict b11, const double* __restrict b12,
                        const double* __restrict b21, const double* __restrict b22,
                        double* __restrict x, double* __restrict v, double* __restrict peak,
                        double a0, double a1) {
  for (std::size_t p = 0; p < n; ++p) {
    const double x1 = a11[p] * x[p] + a12[p] * v[p] + b11[p] * a0 + b12[p] * a1;
    const double v1 = a21[p] * x[p] + a22[p] * v[p] + b21[p] * a0 + b22[p] * a1;
    x[p] = x1;
    v[p] = v1;
    peak[p] = std::max(peak[p], std::abs(x1));
  }
}

}  // namespace

// Also built for AVX2, without FMA, so that both builds give the same numbers.
__attribute__((target_clones("avx512f", "avx2", "default"))) void peak_displacements_of_oscillators(
    std::span<const double> acceleration, double dt, std::span<const double> periods,
    std::span<const double> zetas, std::span<double> peaks) {
  assert(zetas.size() == periods.size() && peaks.size() == periods.size());
  const std::size_t n = periods.size();
  std::vector<double> storage(11 * n);
  const auto column = [&](std::size_t k) { return storage.data() + k * n; };
  double *a11 = column(0), *a12 = column(1), *a21 = column(2), *a22 = column(3);
  double *b11 = column(4), *b12 = column(5), *b21 = column(6), *b22 = column(7);
  double *x = column(8), *v = column(9), *peak = column(10);
  for (std::size_t p = 0; p < n; ++p) {
    const Recurrence r = nigam_jennings(2 * std::numbers::pi / periods[p], zetas[p], dt);
    a11[p] = r.a11, a12[p] = r.a12, a21[p] = r.a21, a22[p] = r.a22;
    b11[p] = r.b11, b12[p] = r.b12, b21[p] = r.b21, b22[p] = r.b22;
  }
  for (std::size_t i = 0; i + 1 < acceleration.size(); ++i)
    advance_all(n, a11, a12, a21, a22, b11, b12, b21, b22, x, v, peak, acceleration[i],
                acceleration[i + 1]);
  std::copy(peak, peak + n, peaks.begin());
}

// After the multiversioned definition, which clang wants before its first use.
void peak_displacements_at_samples(std::span<const double> acceleration, double dt,
                                   std::span<const double> periods, double zeta,
                                   std::span<double> peaks) {
  const std::vector<double> zetas(periods.size(), zeta);
  peak_displacements_of_oscillators(acceleration, dt, periods, zetas, peaks);
}

}  // namespace records
