#pragma once

namespace eqlin {

/// The damping, in percent, of Masing hysteresis loops on the modified hyperbola
/// G/Gmax = 1 / (1 + (strain / reference_strain)^curvature), as Darendeli (2001) fits it:
/// the loops of curvature 1 in closed form, then a cubic in that value whose coefficients
/// depend on the curvature. Strains in percent; 0 at zero strain.
double masing_damping_pct(double strain_pct, double reference_strain_pct, double curvature);

/// Darendeli's scaling of the Masing damping with the number of loading cycles,
/// b = 0.6329 - 0.0057 ln N, which Menq (2003) keeps.
double masing_scaling(double cycles);

}  // namespace eqlin
