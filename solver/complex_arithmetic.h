#pragma once

#include <cmath>

#include "solver/complex.h"

namespace tavro {

// Every operation rounds each part to single precision when it is formed.

inline Complex cadd(Complex a, Complex b) {
  return {a.re + b.re, a.im + b.im};
}
inline Complex csub(Complex a, Complex b) {
  return {a.re - b.re, a.im - b.im};
}

/// (a + ib)(c + id) = (ac - bd) + i(bc + ad).
inline Complex cmul(Complex x, Complex y) {
  return {x.re * y.re - x.im * y.im, x.im * y.re + x.re * y.im};
}

/// Both parts times a real.
inline Complex cscale(Complex x, float factor) {
  return {x.re * factor, x.im * factor};
}

/// Both parts divided by a real.
inline Complex cdiv(Complex x, float divisor) {
  return {x.re / divisor, x.im / divisor};
}

/// The real a over the complex c, scaled by the larger part of c so that no square of a part is
/// formed: with r the smaller part over the larger and d = larger + smaller r, a / c = (a / d,
/// -a r / d) when |Re c| > |Im c|, (a r / d, -a / d) otherwise. `divisor_formed(d)` is called
/// with d as soon as it is formed, before it divides.
template <class DivisorUse>
Complex real_over_complex(float a, Complex c, DivisorUse&& divisor_formed) {
  if (std::fabs(c.re) > std::fabs(c.im)) {
    float r = c.im / c.re;
    float d = c.re + c.im * r;
    divisor_formed(d);
    return {a / d, -a * r / d};
  }
  float r = c.re / c.im;
  float d = c.im + c.re * r;
  divisor_formed(d);
  return {a * r / d, -a / d};
}

/// The principal square root (real part not negative), formed in double precision from the
/// single-precision parts and rounded once.
inline Complex principal_sqrt(Complex a) {
  double x = static_cast<double>(a.re);
  double y = static_cast<double>(a.im);
  if (x == 0.0 && y == 0.0) return {0.0F, a.im};
  double modulus = std::sqrt(x * x + y * y);
  double t = std::sqrt((std::fabs(x) + modulus) / 2.0);
  if (x >= 0.0) return {static_cast<float>(t), static_cast<float>(y / (2.0 * t))};
  return {static_cast<float>(std::fabs(y) / (2.0 * t)), static_cast<float>(std::copysign(t, y))};
}

/// exp(x + iy) = e^x (cos y + i sin y).
inline Complex cexp(Complex z) {
  float magnitude = std::exp(z.re);
  return {magnitude * std::cos(z.im), magnitude * std::sin(z.im)};
}

/// exp(z) and exp(-z), each exactly as cexp gives it.
struct ExponentialPair {
  Complex plus;
  Complex minus;
};

/// cexp(z) and cexp(-z) with one cosine and one sine of Im z: the single-precision cosine of
/// the run-time library is even and its sine odd bit for bit (both reduce |y|; the layer tests
/// check it), so cos(-y) = cos y and sin(-y) = -sin y. Forming e^-x before e^x is checked
/// changes no report: when e^x is not finite, e^-x only underflows, which is quiet.
inline ExponentialPair cexp_plus_minus(Complex z) {
  float cosine = std::cos(z.im);
  float sine = std::sin(z.im);
  float up = std::exp(z.re);
  float down = std::exp(-z.re);
  return {{up * cosine, up * sine}, {down * cosine, down * -sine}};
}

}  // namespace tavro
