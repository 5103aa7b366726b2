#include "eqlin/time/column_integrator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "eqlin/time/tridiagonal.h"

namespace eqlin::time {

namespace {

// A step has converged when no node's out-of-balance force exceeds this fraction of the
// largest force acting on a node in the step.
constexpr double residual_tolerance = 1e-9;
// Progress is reported this many times over a motion.
constexpr std::size_t progress_reports = 20;

// A double beyond float's range is undefined as a conversion: it becomes an infinity, which
// the results' check then names.
float to_float(double value) {
  constexpr double largest = std::numeric_limits<float>::max();
  if (value > largest) return std::numeric_limits<float>::infinity();
  if (value < -largest) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// The excitation at one instant: the outcrop velocity for the dashpot base, the base
// acceleration for the prescribed one.
struct Load {
  double acceleration = 0;  // m/s^2
  double velocity = 0;      // m/s
};

class Integrator {
 public:
  Integrator(const ShearColumnModel& model, const TimeSettings& settings)
      : model_(model),
        settings_(settings),
        elements_(model.elements.size()),
        factors_(model.elements.size() + 1) {
    const std::size_t n = elements_;
    dashpot_ = model.base == BaseCondition::dashpot;
    free_ = dashpot_ ? n + 1 : n;
    springs_.reserve(n);
    for (const ShearElement& e : model.elements) springs_.emplace_back(e.backbone, e.rule);
    for (std::vector<double>* row :
         {&mass_, &damping_diagonal_, &u_, &v_, &a_, &trial_u_, &trial_a_, &residual_})
      row->assign(n + 1, 0.0);
    trial_v_.assign(n + 2, 0.0);
    node_acceleration_.assign(n + 1, 0.0);
    node_displacement_.assign(n + 1, 0.0);
    v_.assign(n + 2, 0.0);
    for (std::vector<double>* row :
         {&damping_off_, &inverse_thickness_, &tangent_, &committed_tangent_, &strain_})
      row->assign(n + 1, 0.0);
    stress_.assign(n + 2, 0.0);
    committed_stress_.assign(n + 2, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      const ShearElement& e = model.elements[i];
      const double half_mass = e.density * e.thickness / 2;
      mass_[i] += half_mass;
      mass_[i + 1] += half_mass;
      inverse_thickness_[i] = 1 / e.thickness;
      committed_tangent_[i] = e.backbone.gmax / e.thickness;
      if (!model.rayleigh) continue;
      // The element's own Rayleigh matrix a0 M_e + a1 K0_e, with its own damping ratio.
      const RayleighCoefficients r =
          rayleigh_coefficients(e.viscous_damping, model.rayleigh_low_hz, model.rayleigh_high_hz);
      const double k0 = e.backbone.gmax / e.thickness;
      damping_diagonal_[i] += r.mass * half_mass + r.stiffness * k0;
      damping_diagonal_[i + 1] += r.mass * half_mass + r.stiffness * k0;
      damping_off_[i] = -r.stiffness * k0;
    }
    // The radiation dashpot joins the damping matrix at the base node.
    if (dashpot_) damping_diagonal_[n] += model.base_impedance;
    for (std::size_t j = 0; j <= n; ++j) {
      const double k_above = j > 0 ? committed_tangent_[j - 1] : 0.0;
      const double k_below = j < n ? committed_tangent_[j] : 0.0;
      stiffest_ =
          std::max(stiffest_, k_above + k_below + mass_[j] * 4 / (settings.step * settings.step));
    }
  }

  ColumnHistory run(std::span<const double> base_acceleration, const StepProgress& progress) {
    const std::size_t n = elements_;
    const std::size_t steps = base_acceleration.empty() ? 0 : base_acceleration.size() - 1;
    const std::size_t every = std::max<std::size_t>(settings_.output_every, 1);
    const std::size_t samples = steps / every + 1;
    ColumnHistory& h = history_;
    h.surface_acceleration.reserve(samples);
    for (std::vector<double>* row : {&h.node_peak_acceleration, &h.node_peak_displacement,
                                     &h.boundary_peak_strain, &h.boundary_peak_stress})
      row->assign(n + 1, 0.0);
    for (std::vector<double>* row :
         {&h.mid_peak_acceleration, &h.mid_peak_displacement, &h.element_peak_strain,
          &h.element_peak_stress, &h.element_final_strain})
      row->assign(n, 0.0);
    h.strain_samples.reserve(samples * n);
    h.stress_samples.reserve(samples * n);
    h.point_histories.resize(settings_.history_points.size());
    for (PointHistory& point : h.point_histories)
      for (std::vector<double>* row : {&point.acceleration, &point.velocity, &point.displacement,
                                       &point.strain, &point.stress})
        row->reserve(samples);

    loads_.resize(base_acceleration.size());
    double velocity = 0;
    for (std::size_t k = 0; k < base_acceleration.size(); ++k) {
      if (k > 0) velocity += settings_.step / 2 * (base_acceleration[k - 1] + base_acceleration[k]);
      loads_[k] = {base_acceleration[k], velocity};
    }

    // At rest at t = 0: the acceleration is the load over the mass.
    if (!loads_.empty()) {
      load_ = loads_[0];
      for (std::size_t j = 0; j < free_; ++j) a_[j] = force(j, load_) / mass_[j];
      record_peaks();
      record_sample();
    }
    const std::size_t report_every = std::max<std::size_t>(1, steps / progress_reports);
    for (std::size_t k = 1; k <= steps; ++k) {
      advance(loads_[k - 1], loads_[k], 0.0, 1.0, 0);
      ++h.steps;
      if (k % every == 0) record_sample();
      if (progress && (k % report_every == 0 || k == steps)) progress(k, steps);
    }
    for (std::size_t i = 0; i < n; ++i) h.element_final_strain[i] = springs_[i].strain();
    if (settings_.energy) {
      for (std::size_t j = 0; j < free_; ++j) h.energy.kinetic += mass_[j] * v_[j] * v_[j] / 2;
      for (std::size_t i = 0; i < n; ++i)
        h.energy.elastic += model_.elements[i].thickness * springs_[i].stress() *
                            springs_[i].stress() / (2 * model_.elements[i].backbone.gmax);
    }
    return std::move(history_);
  }

 private:
  // The load on free node j: the dashpot's drive at the base node, or the base's inertia.
  double force(std::size_t j, const Load& load) const {
    if (dashpot_) return j == elements_ ? model_.base_impedance * load.velocity : 0.0;
    return -mass_[j] * load.acceleration;
  }

  // The load a fraction `t` into the step from `from` to `to`: the acceleration linear in
  // time, the velocity its integral.
  static Load between(const Load& from, const Load& to, double t, double step) {
    return {from.acceleration + t * (to.acceleration - from.acceleration),
            from.velocity +
                t * step * (from.acceleration + t / 2 * (to.acceleration - from.acceleration))};
  }

  // Moves the state over [t0, t1] of the step from `from` to `to`, splitting the interval
  // where Newton's iterations do not converge.
  void advance(const Load& from, const Load& to, double t0, double t1, int halvings) {
    const double step = settings_.step;
    const Load end = t1 == 1.0 ? to : between(from, to, t1, step);
    const double h = (t1 - t0) * step;
    if (t1 - t0 < 1.0) ++history_.substeps;
    if (solve(h, end)) return commit(h, end);
    if (halvings >= settings_.max_halvings) {
      ++history_.unconverged_steps;
      return commit(h, end);
    }
    const double middle = (t0 + t1) / 2;
    advance(from, to, t0, middle, halvings + 1);
    advance(from, to, middle, t1, halvings + 1);
  }

  // Newton's iterations for the state at the end of a step of h seconds; the trial state holds
  // the last iterate. True when it is in equilibrium. The first iterate comes from the state at
  // the step's start, with the springs' tangents there, so that a step that converges at once
  // costs one evaluation of the springs.
  bool solve(double h, const Load& end) {
    const std::size_t n = elements_, nf = free_;
    const double c1 = 4 / (h * h), c2 = 2 / h, c3 = 4 / h;
    // The state at the step's start as the first trial: a = -4 v / h - a, v = -v by Newmark.
    for (std::size_t j = 0; j < nf; ++j) {
      trial_u_[j] = u_[j];
      trial_a_[j] = -c3 * v_[j] - a_[j];
      trial_v_[j] = -v_[j];
    }
    residuals(end, committed_stress_);
    factor(c1, c2, committed_tangent_);
    factors_.solve_and_add(std::span(residual_).first(nf), trial_u_);
    for (int iteration = 1;; ++iteration) {
      // The springs at the trial displacements (padded: no spring above the surface or below
      // the base), and each node's Newmark acceleration and velocity with its spring below.
      double largest_u = 0;
      const auto kinematics = [&](std::size_t j) {
        const double du = trial_u_[j] - u_[j];
        trial_a_[j] = c1 * du - c3 * v_[j] - a_[j];
        trial_v_[j] = c2 * du - v_[j];
        largest_u = std::max(largest_u, std::abs(trial_u_[j]));
      };
      for (std::size_t i = 0; i < n; ++i) {
        strain_[i] = (trial_u_[i] - trial_u_[i + 1]) * inverse_thickness_[i];
        const soil::StressTangent st = springs_[i].trial(strain_[i]);
        stress_[i + 1] = st.stress;
        tangent_[i] = st.tangent * inverse_thickness_[i];
        kinematics(i);
      }
      if (dashpot_) kinematics(n);
      const double scale = residuals(end, stress_);
      // Below rounding: the displacements' last digits move the forces by about this much.
      const double floor = 64 * std::numeric_limits<double>::epsilon() * stiffest_ * largest_u;
      if (largest_residual_ <= std::max(residual_tolerance * scale, floor)) {
        note_iterations(iteration);
        return true;
      }
      if (iteration == settings_.max_iterations) {
        note_iterations(iteration);
        return false;
      }
      factor(c1, c2, tangent_);
      factors_.solve_and_add(std::span(residual_).first(nf), trial_u_);
    }
  }

  // The out-of-balance forces of the trial accelerations and velocities with the spring
  // stresses `stress` (padded); returns the scale of the forces, keeps the largest residual.
  double residuals(const Load& end, const std::vector<double>& stress) {
    const std::size_t nf = free_;
    const double base_acceleration = dashpot_ ? 0.0 : end.acceleration;
    // The dashpot's drive acts on the base node (none is free for the prescribed base).
    const double drive = model_.base_impedance * end.velocity;
    const std::size_t driven = dashpot_ ? elements_ : nf;
    double largest = 0, scale = 0;
    // trial_v_ holds a zero past the free nodes, and damping_off_ one past the last.
    double v_above = 0, off_above = 0;
    for (std::size_t j = 0; j < nf; ++j) {
      const double v = trial_v_[j];
      const double viscous =
          damping_diagonal_[j] * v + off_above * v_above + damping_off_[j] * trial_v_[j + 1];
      v_above = v;
      off_above = damping_off_[j];
      const double inertia = mass_[j] * (trial_a_[j] + base_acceleration);
      const double load = j == driven ? drive : 0.0;
      const double residual = load - inertia - viscous - (stress[j + 1] - stress[j]);
      residual_[j] = residual;
      largest = std::max(largest, std::abs(residual));
      scale = std::max(scale, std::abs(load) + std::abs(inertia) + std::abs(viscous) +
                                  std::abs(stress[j + 1]) + std::abs(stress[j]));
    }
    largest_residual_ = largest;
    return scale;
  }

  // Factors the tangent of the residual, 4 M / h^2 + 2 C / h + K_t, K_t from `tangent` (per
  // element, over its thickness).
  void factor(double c1, double c2, const std::vector<double>& tangent) {
    const std::size_t n = elements_;
    factors_.factor(
        free_,
        [&](std::size_t j) {
          return c1 * mass_[j] + c2 * damping_diagonal_[j] + (j < n ? tangent[j] : 0.0) +
                 (j > 0 ? tangent[j - 1] : 0.0);
        },
        [&](std::size_t j) { return c2 * damping_off_[j] - tangent[j]; });
  }

  void note_iterations(int iterations) {
    history_.most_iterations = std::max(history_.most_iterations, iterations);
    history_.iterations += static_cast<std::size_t>(iterations);
  }

  // The trial state becomes the state; the peaks and the energy follow it.
  void commit(double h, const Load& end) {
    const std::size_t n = elements_;
    if (settings_.energy) add_energy(h, end);
    for (std::size_t i = 0; i < n; ++i) springs_[i].commit();
    std::swap(committed_stress_, stress_);
    std::swap(committed_tangent_, tangent_);
    std::swap(u_, trial_u_);
    std::swap(v_, trial_v_);
    std::swap(a_, trial_a_);
    if (!dashpot_) u_[n] = v_[n] = a_[n] = 0;
    stress_[0] = stress_[n + 1] = 0;
    // The imposed base's displacement by Newmark's average acceleration (Newmark 1959); its
    // velocity is the load's, the same rule's integral of an acceleration linear in the step.
    if (!dashpot_)
      base_displacement_ +=
          h * load_.velocity + h * h / 4 * (load_.acceleration + end.acceleration);
    load_ = end;
    record_peaks();
  }

  // The work of one step by the trapezoidal rule, which Newmark's average-acceleration method
  // balances exactly for a state in equilibrium at both ends.
  void add_energy(double h, const Load& end) {
    (void)h;
    const std::size_t n = elements_, nf = free_;
    EnergyBalance& e = history_.energy;
    for (std::size_t j = 0; j < nf; ++j) {
      const double du = trial_u_[j] - u_[j];
      e.input += (force(j, load_) + force(j, end)) / 2 * du;
      double viscous = damping_diagonal_[j] * (v_[j] + trial_v_[j]) / 2;
      if (j > 0) viscous += damping_off_[j - 1] * (v_[j - 1] + trial_v_[j - 1]) / 2;
      if (j + 1 < nf) viscous += damping_off_[j] * (v_[j + 1] + trial_v_[j + 1]) / 2;
      if (dashpot_ && j == n) {
        // The dashpot is in the damping matrix; its work is the radiation's.
        const double dashpot_force = model_.base_impedance * (v_[j] + trial_v_[j]) / 2;
        e.radiation += dashpot_force * du;
        viscous -= dashpot_force;
      }
      e.viscous += viscous * du;
    }
    for (std::size_t i = 0; i < n; ++i)
      e.strain += model_.elements[i].thickness * (springs_[i].stress() + stress_[i + 1]) / 2 *
                  (strain_[i] - springs_[i].strain());
  }

  void record_peaks() {
    const std::size_t n = elements_;
    ColumnHistory& h = history_;
    // Absolute accelerations and displacements relative to the base, node by node.
    const double base_acceleration = dashpot_ ? 0.0 : load_.acceleration;
    const double base_displacement = dashpot_ ? u_[n] : 0.0;
    for (std::size_t j = 0; j <= n; ++j) {
      node_acceleration_[j] = a_[j] + base_acceleration;
      node_displacement_[j] = u_[j] - base_displacement;
    }
    const auto raise = [](double& peak, double value) { peak = std::max(peak, std::abs(value)); };
    for (std::size_t j = 0; j <= n; ++j) {
      raise(h.node_peak_acceleration[j], node_acceleration_[j]);
      raise(h.node_peak_displacement[j], node_displacement_[j]);
    }
    for (std::size_t i = 0; i < n; ++i) {
      raise(h.mid_peak_acceleration[i], (node_acceleration_[i] + node_acceleration_[i + 1]) / 2);
      raise(h.mid_peak_displacement[i], (node_displacement_[i] + node_displacement_[i + 1]) / 2);
      raise(h.element_peak_strain[i], strain_[i]);
      raise(h.element_peak_stress[i], committed_stress_[i + 1]);
    }
    for (std::size_t i = 1; i < n; ++i) {
      raise(h.boundary_peak_strain[i], (strain_[i - 1] + strain_[i]) / 2);
      raise(h.boundary_peak_stress[i], (committed_stress_[i] + committed_stress_[i + 1]) / 2);
    }
    if (n > 0) {
      raise(h.boundary_peak_strain[n], strain_[n - 1]);
      raise(h.boundary_peak_stress[n], committed_stress_[n]);
    }
  }

  void record_sample() {
    history_.surface_acceleration.push_back(node_acceleration_[0]);
    for (std::size_t i = 0; i < elements_; ++i) {
      history_.strain_samples.push_back(to_float(strain_[i]));
      history_.stress_samples.push_back(to_float(committed_stress_[i + 1]));
    }
    // Total motions: the base's added where the nodes' are relative to it.
    const double base_velocity = dashpot_ ? 0.0 : load_.velocity;
    const double base_displacement = dashpot_ ? 0.0 : base_displacement_;
    for (std::size_t p = 0; p < settings_.history_points.size(); ++p) {
      const HistoryPoint& point = settings_.history_points[p];
      PointHistory& out = history_.point_histories[p];
      // A node's value as it stands (bit for bit the surface's at node 0), else linear between
      // the two nodes.
      const auto between_nodes = [&](const std::vector<double>& row) {
        const double w = point.fraction;
        return w == 0 ? row[point.node] : (1 - w) * row[point.node] + w * row[point.node + 1];
      };
      out.acceleration.push_back(between_nodes(node_acceleration_));
      out.velocity.push_back(between_nodes(v_) + base_velocity);
      out.displacement.push_back(between_nodes(u_) + base_displacement);
      out.strain.push_back(point.free_surface ? 0.0 : strain_[point.element]);
      out.stress.push_back(point.free_surface ? 0.0 : committed_stress_[point.element + 1]);
    }
  }

  const ShearColumnModel& model_;
  const TimeSettings& settings_;
  std::size_t elements_;
  std::size_t free_ = 0;  // the nodes that move: all, or all but the base
  bool dashpot_ = true;
  std::vector<soil::HystereticSpring> springs_;
  std::vector<double> mass_, damping_diagonal_, damping_off_, inverse_thickness_;
  std::vector<double> u_, v_, a_, trial_u_, trial_v_, trial_a_;
  std::vector<double> strain_, stress_, tangent_, residual_;
  std::vector<double> committed_stress_, committed_tangent_;   // padded like stress_
  std::vector<double> node_acceleration_, node_displacement_;  // of the state, for the peaks
  TridiagonalFactors factors_;
  double largest_residual_ = 0;
  double stiffest_ = 0;  // the largest diagonal of the step's tangent, for the rounding floor
  std::vector<Load> loads_;
  Load load_;                     // at the state's time
  double base_displacement_ = 0;  // m, of the prescribed base at the state's time
  ColumnHistory history_;
};

}  // namespace

ColumnHistory integrate_column(const ShearColumnModel& model,
                               std::span<const double> base_acceleration,
                               const TimeSettings& settings, const StepProgress& progress) {
  const std::size_t n = model.elements.size();
  for (const HistoryPoint& point : settings.history_points)
    if (point.node > n || point.element >= n || !(point.fraction >= 0 && point.fraction <= 1) ||
        (point.node == n && point.fraction > 0))
      throw std::invalid_argument("a history point between nodes " + std::to_string(point.node) +
                                  " and " + std::to_string(point.node + 1) + " at " +
                                  std::to_string(point.fraction) + ", element " +
                                  std::to_string(point.element) + ", outside a column of " +
                                  std::to_string(n) + " elements");
  Integrator integrator(model, settings);
  return integrator.run(base_acceleration, progress);
}

}  // namespace eqlin::time
