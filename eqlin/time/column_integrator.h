#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "eqlin/soil/hysteretic_spring.h"
#include "eqlin/time/shear_column.h"

namespace eqlin::time {

/// A place in the column whose whole history is kept. Its motion is linear between the nodes
/// `node` and `node + 1`, `fraction` of the way down (0: the node itself, which may be the base
/// node; 1: the node below); its strain and stress are those of `element` (an element's strain
/// is uniform in the lumped-mass model), or 0 at the free surface, which carries no shear.
struct HistoryPoint {
  std::size_t node = 0;
  double fraction = 0;
  std::size_t element = 0;
  bool free_surface = false;
};

/// A point's history, one value per output sample.
struct PointHistory {
  std::vector<double> acceleration;  // m/s^2, total (absolute)
  std::vector<double> velocity;      // m/s, total
  std::vector<double> displacement;  // m, total
  std::vector<double> strain;        // the element's, a fraction
  std::vector<double> stress;        // the element's spring (not the viscous part), kPa
};

struct TimeSettings {
  double step = 0.001;           // s, the integration step
  std::size_t output_every = 1;  // steps per output sample
  int max_iterations = 20;       // Newton iterations per step before it is split
  int max_halvings = 6;          // a step that does not converge is split down to step / 2^6
  bool energy = false;           // keep the energy balance (costs a little per step)
  std::vector<HistoryPoint> history_points;  // the places whose whole histories are kept
};

/// Work done on the column per unit area over the whole motion, kJ/m^2.
struct EnergyBalance {
  double input = 0;      // by the base: the dashpot's driving force, or the base's inertia load
  double kinetic = 0;    // at the end
  double strain = 0;     // on the springs: the elastic energy stored at the end plus hysteresis
  double elastic = 0;    // stored at the end: tau^2 / (2 Gmax) per unit volume
  double viscous = 0;    // in the Rayleigh damping
  double radiation = 0;  // into the rock through the dashpot
};

/// What a motion gives: histories at the output samples, peaks over every step.
struct ColumnHistory {
  std::vector<double> surface_acceleration;    // m/s^2, absolute, one per output sample
  std::vector<double> node_peak_acceleration;  // m/s^2, absolute, at the element boundaries
  std::vector<double> node_peak_displacement;  // m, relative to the base
  std::vector<double> mid_peak_acceleration;   // at each element's mid-depth (mean of its nodes)
  std::vector<double> mid_peak_displacement;
  std::vector<double> element_peak_strain;  // |strain|, a fraction
  std::vector<double> element_peak_stress;  // |stress| of the spring (not the viscous part), kPa
  std::vector<double> element_final_strain;
  std::vector<double> boundary_peak_strain;  // 0 at the surface; the mean of the elements on
  std::vector<double> boundary_peak_stress;  // both sides inside; the lowest element's at the base
  std::vector<float> strain_samples;         // output sample-major: sample * elements + element
  std::vector<float> stress_samples;
  std::vector<PointHistory> point_histories;  // one per TimeSettings::history_points, in order
  int most_iterations = 0;  // the most Newton iterations any step or sub-step took
  std::size_t steps = 0, substeps = 0, unconverged_steps = 0;
  std::size_t iterations = 0;  // over every step and sub-step
  EnergyBalance energy;
};

/// Called now and then with the steps done and the steps in all.
using StepProgress = std::function<void(std::size_t done, std::size_t total)>;

/// The response of the lumped-mass shear column (a mass at every element boundary) to the base
/// acceleration `base_acceleration` (m/s^2, one value per step from t = 0), from rest, by
/// Newmark's average-acceleration method (gamma = 1/2, beta = 1/4; Newmark 1959) with Newton
/// iterations on the tridiagonal system of every step. A step that does not converge within
/// max_iterations is split in two, and so on down to max_halvings; one that still does not is
/// taken as it stands and counted in unconverged_steps. For the dashpot base the outcrop
/// velocity is the trapezoidal integral of the acceleration.
///
/// The histories of the history points are total motions: the nodes' own on the dashpot base;
/// on the prescribed base the nodes' motions relative to the base plus the base's, whose
/// velocity and displacement are the base acceleration integrated by the same Newmark formulas
/// over the same steps and sub-steps (v += h (a0 + a1) / 2, u += h v0 + h^2 (a0 + a1) / 4), so
/// that the total motion obeys the scheme's relations as exactly as the relative one. Throws
/// std::invalid_argument where a point names a node or element the column does not have, or a
/// fraction outside [0, 1] (towards a node below the base).
ColumnHistory integrate_column(const ShearColumnModel& model,
                               std::span<const double> base_acceleration,
                               const TimeSettings& settings, const StepProgress& progress = {});

}  // namespace eqlin::time
