#pragma once

namespace tavro {

/// A single-precision complex number: real part first, then imaginary part, as every complex
/// quantity of the solver is stored.
struct Complex {
  float re = 0.0F;
  float im = 0.0F;

  friend bool operator==(const Complex&, const Complex&) = default;
};

}  // namespace tavro
