#include "eqlin/soil/backbone_fit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace eqlin::soil {
namespace {

// The MKZ curve with beta = 1 (Matasovic & Vucetic 1993) in ln g:
// G/Gmax = 1 / (1 + exp(s (ln g - ln g_r))).
struct MkzParameters {
  double log_reference_strain;
  double curvature;
};

double mkz_ratio(double log_strain, const MkzParameters& p) {
  return 1 / (1 + std::exp(p.curvature * (log_strain - p.log_reference_strain)));
}

double mkz_cost(std::span<const double> log_strain, std::span<const double> ratio,
                const MkzParameters& p) {
  double cost = 0;
  for (std::size_t i = 0; i < log_strain.size(); ++i) {
    const double residual = mkz_ratio(log_strain[i], p) - ratio[i];
    cost += residual * residual;
  }
  return cost;
}

// Levenberg (1944) and Marquardt (1963): Gauss-Newton steps on the normal equations, their
// diagonal raised by the factor 1 + lambda until a step lowers the cost. With the curvature
// held, only ln g_r moves.
MkzParameters refine_mkz(std::span<const double> log_strain, std::span<const double> ratio,
                         MkzParameters p, bool fit_curvature) {
  constexpr int most_iterations = 500;
  constexpr double largest_damping = 1e20, smallest_damping = 1e-12;
  double cost = mkz_cost(log_strain, ratio, p);
  double damping = 1e-3;
  for (int iteration = 0; iteration < most_iterations; ++iteration) {
    double a11 = 0, a12 = 0, a22 = 0, g1 = 0, g2 = 0;
    for (std::size_t i = 0; i < log_strain.size(); ++i) {
      const double m = mkz_ratio(log_strain[i], p);
      const double slope = m * (1 - m);  // u / (1 + u)^2, without overflow of u
      const double d_log_reference = p.curvature * slope;
      const double d_curvature = -(log_strain[i] - p.log_reference_strain) * slope;
      const double residual = m - ratio[i];
      a11 += d_log_reference * d_log_reference;
      a12 += d_log_reference * d_curvature;
      a22 += d_curvature * d_curvature;
      g1 += d_log_reference * residual;
      g2 += d_curvature * residual;
    }
    bool improved = false;
    double step_log_reference = 0, step_curvature = 0;
    while (damping < largest_damping) {
      const double b11 = a11 * (1 + damping), b22 = a22 * (1 + damping);
      if (fit_curvature) {
        const double determinant = b11 * b22 - a12 * a12;
        step_log_reference = -(b22 * g1 - a12 * g2) / determinant;
        step_curvature = -(b11 * g2 - a12 * g1) / determinant;
      } else {
        step_log_reference = -g1 / b11;
      }
      const MkzParameters candidate{p.log_reference_strain + step_log_reference,
                                    p.curvature + step_curvature};
      const double candidate_cost = std::isfinite(candidate.log_reference_strain) &&
                                            std::isfinite(candidate.curvature) &&
                                            candidate.curvature > 0
                                        ? mkz_cost(log_strain, ratio, candidate)
                                        : std::numeric_limits<double>::infinity();
      if (candidate_cost < cost) {
        p = candidate, cost = candidate_cost, improved = true;
        damping = std::max(damping / 10, smallest_damping);
        break;
      }
      damping *= 10;
    }
    if (!improved) break;  // no step lowers the cost: the minimum, to rounding
    if (std::abs(step_log_reference) <= 1e-15 * std::max(1.0, std::abs(p.log_reference_strain)) &&
        std::abs(step_curvature) <= 1e-15 * p.curvature) {
      break;
    }
  }
  return p;
}

// The reduction factor and the damping residuals of one p3, p1 and p2 by linear least squares.
struct MrdfCandidate {
  MrdfCoefficients coefficients;
  double cost = std::numeric_limits<double>::infinity();  // infinite: not acceptable
};

// Above 1 by no more than rounding: coefficients fitted to a curve whose F tends to exactly 1 at
// small strain are accepted.
constexpr double factor_rounding = 1e-9;

class MrdfProblem {
 public:
  MrdfProblem(const Backbone& backbone, std::span<const double> strain,
              std::span<const double> target)
      : target_(target.begin(), target.end()) {
    masing_.reserve(strain.size()), modulus_ratio_.reserve(strain.size());
    for (double g : strain) {
      masing_.push_back(masing_loop_damping(backbone, g));
      modulus_ratio_.push_back(secant_modulus_ratio(backbone, g));
    }
  }

  std::size_t damped_points() const {
    return static_cast<std::size_t>(
        std::count_if(masing_.begin(), masing_.end(), [](double xi) { return xi > 0; }));
  }

  // Modified Gram-Schmidt on the columns xi_M and -xi_M (1 - G/Gmax)^p3 (Bjorck 1967): the
  // least-squares p1, p2 without squaring the condition number.
  MrdfCandidate solve(double p3) {
    const std::size_t n = masing_.size();
    std::vector<double>& column = scratch_;
    column.resize(n);
    double norm1 = 0;
    for (std::size_t i = 0; i < n; ++i) norm1 += masing_[i] * masing_[i];
    norm1 = std::sqrt(norm1);
    double r12 = 0, q1_target = 0;
    for (std::size_t i = 0; i < n; ++i) {
      column[i] = -masing_[i] * std::pow(1 - modulus_ratio_[i], p3);  // as factor() has it
      r12 += masing_[i] / norm1 * column[i];
      q1_target += masing_[i] / norm1 * target_[i];
    }
    double norm2 = 0, column_norm = 0, q2_target = 0;
    for (std::size_t i = 0; i < n; ++i) {
      column_norm += column[i] * column[i];
      column[i] -= r12 * masing_[i] / norm1;
      norm2 += column[i] * column[i];
    }
    norm2 = std::sqrt(norm2);
    // p1 and p2 inseparable: every strain has the same (1 - G/Gmax)^p3.
    if (!(norm2 > 1e-12 * std::sqrt(column_norm))) return {};
    for (std::size_t i = 0; i < n; ++i) {
      const double remainder = target_[i] - q1_target * masing_[i] / norm1;
      q2_target += column[i] / norm2 * remainder;
    }
    MrdfCandidate candidate;
    candidate.coefficients.p3 = p3;
    candidate.coefficients.p2 = q2_target / norm2;
    candidate.coefficients.p1 = (q1_target - r12 * candidate.coefficients.p2) / norm1;
    double cost = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double factor = candidate.coefficients.factor(modulus_ratio_[i]);
      if (!(factor > 0 && factor <= 1 + factor_rounding)) return {};
      const double residual = factor * masing_[i] - target_[i];
      cost += residual * residual;
    }
    candidate.cost = cost;
    return candidate;
  }

  double worst_misfit(const MrdfCoefficients& coefficients) const {
    double worst = 0;
    for (std::size_t i = 0; i < masing_.size(); ++i) {
      const double fitted = coefficients.factor(modulus_ratio_[i]) * masing_[i];
      worst = std::max(worst, std::abs(fitted - target_[i]));
    }
    return worst;
  }

 private:
  std::vector<double> target_, masing_, modulus_ratio_;
  std::vector<double> scratch_;  // the second column, kept between calls
};

}  // namespace

MkzFit fit_mkz(std::span<const double> strain, std::span<const double> modulus_ratio) {
  if (strain.size() != modulus_ratio.size()) {
    throw FitError("fit_mkz: " + std::to_string(strain.size()) + " strains but " +
                   std::to_string(modulus_ratio.size()) + " modulus ratios");
  }
  std::vector<double> log_strain(strain.size());
  for (std::size_t i = 0; i < strain.size(); ++i) {
    if (!(strain[i] > 0)) {
      throw FitError("fit_mkz: strain " + std::to_string(i + 1) + " is not positive");
    }
    log_strain[i] = std::log(strain[i]);
  }
  // The start: ln(1 / r - 1) = s ln g - s ln g_r is a line in ln g over the points below 1.
  double count = 0, sum_x = 0, sum_y = 0;
  for (std::size_t i = 0; i < strain.size(); ++i) {
    if (modulus_ratio[i] > 0 && modulus_ratio[i] < 1) {
      count += 1, sum_x += log_strain[i], sum_y += std::log(1 / modulus_ratio[i] - 1);
    }
  }
  if (count < 2) {
    throw FitError("fit_mkz: " + std::to_string(static_cast<int>(count)) +
                   " points of the table have G/Gmax below 1; the reference strain and the "
                   "curvature need two");
  }
  const double mean_x = sum_x / count, mean_y = sum_y / count;
  double sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < strain.size(); ++i) {
    if (modulus_ratio[i] > 0 && modulus_ratio[i] < 1) {
      const double dx = log_strain[i] - mean_x;
      sxx += dx * dx, sxy += dx * (std::log(1 / modulus_ratio[i] - 1) - mean_y);
    }
  }
  MkzParameters start{mean_x - mean_y, 1};  // a hyperbola through the mean, if no line fits
  const double slope = sxy / sxx;
  if (std::isfinite(slope) && slope > 0) start = {mean_x - mean_y / slope, slope};

  MkzParameters fit = refine_mkz(log_strain, modulus_ratio, start, true);
  // The least-squares curve steeper than the hyperbola: the best one of curvature 1 instead.
  if (fit.curvature > 1) {
    fit = refine_mkz(log_strain, modulus_ratio, {fit.log_reference_strain, 1}, false);
  }
  double worst = 0;
  for (std::size_t i = 0; i < strain.size(); ++i) {
    worst = std::max(worst, std::abs(mkz_ratio(log_strain[i], fit) - modulus_ratio[i]));
  }
  if (!std::isfinite(worst) || !std::isfinite(fit.log_reference_strain)) {
    throw FitError("fit_mkz: the least-squares fit of the table did not converge");
  }
  return {std::exp(fit.log_reference_strain), fit.curvature, worst};
}

MrdfFit fit_mrdf(const Backbone& backbone, std::span<const double> strain,
                 std::span<const double> hysteretic_damping) {
  if (strain.size() != hysteretic_damping.size()) {
    throw FitError("fit_mrdf: " + std::to_string(strain.size()) + " strains but " +
                   std::to_string(hysteretic_damping.size()) + " damping values");
  }
  MrdfProblem problem(backbone, strain, hysteretic_damping);
  const std::size_t damped = problem.damped_points();
  if (damped < 3) {
    throw FitError("fit_mrdf: " + std::to_string(damped) +
                   " strains have a Masing damping above zero; p1, p2 and p3 need three");
  }
  // p3 by a search in ln p3: a grid over [0.05, 20] for the basin, then golden sections
  // (Kiefer 1953) between the best point's neighbours; p1, p2 solved at each p3.
  constexpr double lowest_p3 = 0.05, highest_p3 = 20;
  constexpr int grid_points = 241;
  const double log_low = std::log(lowest_p3), log_high = std::log(highest_p3);
  const double grid_step = (log_high - log_low) / (grid_points - 1);
  MrdfCandidate best;
  int best_index = -1;
  for (int j = 0; j < grid_points; ++j) {
    const MrdfCandidate candidate = problem.solve(std::exp(log_low + j * grid_step));
    if (candidate.cost < best.cost) best = candidate, best_index = j;
  }
  if (best_index < 0) {
    throw FitError(
        "fit_mrdf: no coefficients keep F within (0, 1] at every strain given: the damping "
        "asked for exceeds the backbone's Masing damping or falls to zero");
  }
  double lower = log_low + std::max(best_index - 1, 0) * grid_step;
  double upper = log_low + std::min(best_index + 1, grid_points - 1) * grid_step;
  const double golden = (std::sqrt(5.0) - 1) / 2;
  double left = upper - golden * (upper - lower), right = lower + golden * (upper - lower);
  MrdfCandidate at_left = problem.solve(std::exp(left)), at_right = problem.solve(std::exp(right));
  while (upper - lower > 1e-12) {
    if (at_left.cost < at_right.cost) {
      upper = right, right = left, at_right = at_left;
      left = upper - golden * (upper - lower);
      at_left = problem.solve(std::exp(left));
    } else {
      lower = left, left = right, at_left = at_right;
      right = lower + golden * (upper - lower);
      at_right = problem.solve(std::exp(right));
    }
  }
  for (const MrdfCandidate& candidate : {at_left, at_right}) {
    if (candidate.cost < best.cost) best = candidate;
  }
  return {best.coefficients, problem.worst_misfit(best.coefficients)};
}

}  // namespace eqlin::soil
