#include "eqlin/complex_modulus.h"

#include <cmath>

namespace eqlin {

WaveProperties wave_properties(double g, double damping, double density, ComplexModulus form) {
  using complex = std::complex<double>;
  const double d = damping;
  // G* for the wave number, and for the impedance where the form tells them apart.
  complex wave_modulus, stress_modulus;
  switch (form) {
    case ComplexModulus::dormieux:
      wave_modulus = g * complex(std::sqrt(1 - 4 * d * d), 2 * d);
      break;
    case ComplexModulus::seed:
      wave_modulus = g * complex(1, 2 * d);
      break;
    case ComplexModulus::kramer:
      wave_modulus = g * complex(1 - d * d, 2 * d);
      break;
    case ComplexModulus::tavro:
      wave_modulus = g * complex(1, 2 * d);
      break;
  }
  stress_modulus = form == ComplexModulus::tavro ? g * std::sqrt(complex(1, 2 * d)) : wave_modulus;
  const complex slowness = std::sqrt(density / wave_modulus);
  return {slowness, slowness * stress_modulus};
}

}  // namespace eqlin
