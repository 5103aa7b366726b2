#pragma once

#include <span>
#include <stdexcept>

#include "eqlin/soil/backbone.h"
#include "eqlin/soil/hysteretic_spring.h"

namespace eqlin::soil {

/// A backbone or an unload-reload rule that cannot be fitted to the curves given; the message
/// says why.
class FitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// An MKZ backbone (beta = 1) fitted to a modulus-reduction table by least squares in G/Gmax.
struct MkzFit {
  double reference_strain;  // a fraction
  double curvature;         // in (0, 1]
  double worst_misfit;      // largest |G/Gmax fitted - G/Gmax table| over the table
};
/// `strain` as fractions, increasing and positive; `modulus_ratio` in (0, 1]. Throws FitError
/// when the table has fewer than two points below G/Gmax = 1 or cannot be fitted.
MkzFit fit_mkz(std::span<const double> strain, std::span<const double> modulus_ratio);

/// MRDF coefficients fitted by least squares so that F(g) times the backbone's Masing damping
/// follows `hysteretic_damping` (fractions) at `strain` (fractions).
struct MrdfFit {
  MrdfCoefficients coefficients;
  double worst_misfit;  // largest |fitted - target| damping, a fraction
};
/// Throws FitError when fewer than three strains have a Masing damping above zero, or when no
/// coefficients keep F within (0, 1] over the strains given.
MrdfFit fit_mrdf(const Backbone& backbone, std::span<const double> strain,
                 std::span<const double> hysteretic_damping);

}  // namespace eqlin::soil
