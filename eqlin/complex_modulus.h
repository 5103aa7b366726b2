#pragma once

#include <complex>

#include "eqlin/site_input.h"

namespace eqlin {

/// What the wave equation of one stratum needs, per unit circular frequency: the wave number
/// k = omega * slowness and the impedance k G* = omega * impedance.
struct WaveProperties {
  std::complex<double> slowness;   // s/m
  std::complex<double> impedance;  // kPa s/m
};

/// The wave properties of a material of shear modulus `g` (kPa), damping ratio `damping` and
/// density (Mg/m^3) under the complex-modulus form `form`.
WaveProperties wave_properties(double g, double damping, double density, ComplexModulus form);

}  // namespace eqlin
