#pragma once

namespace tavro {

/// A single-precision complex number: real part first, then imaginary part, as every complex
/// quantity of the solver is stored.
struct Complex {
  float re = 0.0F;
  float im = 0.0F;

  friend bool operator==(const Complex&, const Complex&) = default;
};

/// A 2x2 complex matrix acting on the state (displacement, shear stress), stored column by
/// column: (1,1), (2,1), (1,2), (2,2).
struct ComplexMatrix {
  Complex e11, e21, e12, e22;
};

}  // namespace tavro
