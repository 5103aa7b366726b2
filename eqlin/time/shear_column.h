#pragma once

#include <cstddef>
#include <vector>

#include "eqlin/soil/backbone.h"
#include "eqlin/soil/hysteretic_spring.h"

namespace eqlin::time {

/// One sublayer of the lumped-mass column: a shear spring between two masses.
struct ShearElement {
  double thickness = 0;        // m
  double density = 0;          // Mg/m^3
  double viscous_damping = 0;  // the small-strain damping ratio given to the Rayleigh matrix
  soil::Backbone backbone;     // its gmax is the element's small-strain modulus, kPa
  soil::UnloadReload rule;
};

/// How the column meets the rock.
enum class BaseCondition {
  /// An elastic half-space: a dashpot of rho_r Vs_r per unit area at the base node, driven by
  /// rho_r Vs_r times the outcrop velocity (Joyner & Chen 1975). Absolute motions.
  dashpot,
  /// The base node moves with the given acceleration (a rigid base, or a motion recorded
  /// within the rock at the top of the column). Motions relative to the base.
  prescribed,
};

/// The column as the integrator sees it, surface first.
struct ShearColumnModel {
  std::vector<ShearElement> elements;
  BaseCondition base = BaseCondition::dashpot;
  double base_impedance = 0;  // rho_r Vs_r, kPa s/m (kN s/m^3), for the dashpot base
  bool rayleigh = true;
  double rayleigh_low_hz = 0, rayleigh_high_hz = 0;
};

/// The lowest natural frequency (Hz) of the lumped column with its small-strain springs on a
/// fixed base: the smallest eigenvalue of K phi = omega^2 M phi by bisection on the Sturm
/// sequence of the symmetric tridiagonal M^-1/2 K M^-1/2.
double first_mode_hz(const ShearColumnModel& model);

/// The Rayleigh coefficients a0 (1/s) and a1 (s) that give the damping ratio `damping` at both
/// frequencies: a0 = 2 xi w1 w2 / (w1 + w2), a1 = 2 xi / (w1 + w2) (Chopra 2012, 11.4).
struct RayleighCoefficients {
  double mass, stiffness;
};
RayleighCoefficients rayleigh_coefficients(double damping, double low_hz, double high_hz);

}  // namespace eqlin::time
