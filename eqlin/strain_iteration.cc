#include "eqlin/strain_iteration.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace eqlin {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// A difference whose part independent of the newer ones is below this fraction of its size is
// dropped with the older ones: the least-squares problem stays well conditioned (Walker & Ni
// 2011 drop the oldest differences on the condition of R the same way).
constexpr double dependence_tolerance = 1e-8;

// |new - old| / |new|, 0 where the two are equal: the change the rows report.
double relative_change(double updated, double old) {
  const double change = std::abs(updated - old);
  return change == 0 ? 0.0 : change / std::abs(updated);
}

// The log strain of a layer that does not strain at all: its curves give the small-strain
// properties there.
const double least_log_strain = std::log(std::numeric_limits<double>::min());

double log_strain(double strain) {
  return strain > 0 ? std::max(std::log(strain), least_log_strain) : least_log_strain;
}

// The curves' log slopes d ln G / d ln strain and d ln D / d ln strain, one-sided over a step
// of the strain by slope_step_factor: `above` is at the strain times it, `at` at the strain.
constexpr double slope_step_factor = 1.001;
struct LogSlopes {
  double modulus, damping;
};
LogSlopes log_slopes(const StrainProperties& above, const StrainProperties& at) {
  const double step = std::log(slope_step_factor);
  const auto slope = [&](double upper, double lower) {
    return upper > 0 && lower > 0 ? std::log(upper / lower) / step : 0.0;
  };
  return {slope(above.modulus_ratio, at.modulus_ratio), slope(above.damping, at.damping)};
}

// The log effective strain u at which a layer takes the log stress `log_stress` (ln of stress
// over Gmax): u + ln G(u) / Gmax = log_stress, by Newton's method on the curve from `start`,
// its slope held below `largest_slope` so that the backbone stays increasing. Steps of at
// most 1 (a factor e in strain) keep it on the curve's own scale.
double stress_held_strain(const CurveModel& curves, double log_stress, double start,
                          double largest_slope) {
  double u = start;
  for (int step = 0; step < 30; ++step) {
    const StrainProperties at = curves.at(100 * std::exp(u));
    if (!(at.modulus_ratio > 0) || !std::isfinite(at.modulus_ratio)) break;
    const StrainProperties above = curves.at(100 * std::exp(u) * slope_step_factor);
    const double s = std::clamp(-log_slopes(above, at).modulus, 0.0, largest_slope);
    const double move = (log_stress - u - std::log(at.modulus_ratio)) / (1 - s);
    u += std::clamp(move, -1.0, 1.0);
    if (std::abs(move) < 1e-12) break;
  }
  return u;
}

// Properties the complex modulus takes: a damping in [0, 0.5), a finite positive G.
bool usable(const StrainProperties& properties) {
  return properties.damping >= 0 && properties.damping < 0.5 &&
         std::isfinite(properties.modulus_ratio) && properties.modulus_ratio > 0;
}

}  // namespace

AndersonAcceleration::AndersonAcceleration(std::size_t size, int depth)
    : size_(size), depth_(std::max(1, depth)), point_(size), residual_(size) {}

void AndersonAcceleration::add(std::span<const double> point, std::span<const double> image) {
  std::vector<double> residual(size_);
  for (std::size_t i = 0; i < size_; ++i) residual[i] = image[i] - point[i];
  if (points_ > 0) {
    std::vector<double> dx(size_), dr(size_);
    for (std::size_t i = 0; i < size_; ++i) {
      dx[i] = point[i] - point_[i];
      dr[i] = residual[i] - residual_[i];
    }
    if (std::any_of(dx.begin(), dx.end(), [](double d) { return d != 0; })) {
      dx_.push_back(std::move(dx));
      dr_.push_back(std::move(dr));
      if (dx_.size() > static_cast<std::size_t>(depth_)) {
        dx_.erase(dx_.begin());
        dr_.erase(dr_.begin());
      }
    }
  }
  std::copy(point.begin(), point.end(), point_.begin());
  residual_ = std::move(residual);
  ++points_;
}

void AndersonAcceleration::next(std::span<double> point) const {
  for (std::size_t i = 0; i < size_; ++i) point[i] = point_[i] + residual_[i];
  // The least-squares coefficients of the differences, newest first, by modified Gram-Schmidt
  // (Walker & Ni 2011, section 4): Q R = dr, gamma = R^-1 Q^T residual.
  std::vector<std::vector<double>> q;
  std::vector<std::vector<double>> r;  // r[j][i], i <= j: column j of R
  for (std::size_t k = dr_.size(); k-- > 0;) {
    std::vector<double> column = dr_[k];
    const double size =
        std::sqrt(std::inner_product(column.begin(), column.end(), column.begin(), 0.0));
    std::vector<double> coefficients;
    for (const std::vector<double>& basis : q) {
      const double c = std::inner_product(basis.begin(), basis.end(), column.begin(), 0.0);
      for (std::size_t i = 0; i < size_; ++i) column[i] -= c * basis[i];
      coefficients.push_back(c);
    }
    const double rest =
        std::sqrt(std::inner_product(column.begin(), column.end(), column.begin(), 0.0));
    if (!(size > 0) || !(rest > dependence_tolerance * size)) break;
    for (double& x : column) x /= rest;
    coefficients.push_back(rest);
    q.push_back(std::move(column));
    r.push_back(std::move(coefficients));
  }
  const std::size_t m = q.size();
  std::vector<double> gamma(m);
  for (std::size_t j = 0; j < m; ++j)
    gamma[j] = std::inner_product(q[j].begin(), q[j].end(), residual_.begin(), 0.0);
  for (std::size_t j = m; j-- > 0;) {
    for (std::size_t l = j + 1; l < m; ++l) gamma[j] -= r[l][j] * gamma[l];
    gamma[j] /= r[j][j];
  }
  // x + f - sum gamma_j (dx_j + dr_j), the j-th difference counted from the newest.
  for (std::size_t j = 0; j < m; ++j) {
    const std::vector<double>& dx = dx_[dx_.size() - 1 - j];
    const std::vector<double>& dr = dr_[dr_.size() - 1 - j];
    for (std::size_t i = 0; i < size_; ++i) point[i] -= gamma[j] * (dx[i] + dr[i]);
  }
}

void AndersonAcceleration::restart() {
  points_ = 0;
  dx_.clear();
  dr_.clear();
}

FixedPointError::FixedPointError(int secants)
    : secants_(static_cast<std::size_t>(std::max(1, secants))) {}

void FixedPointError::add(std::span<const double> point, std::span<const double> image) {
  std::vector<double> residual(point.size());
  for (std::size_t i = 0; i < point.size(); ++i) residual[i] = image[i] - point[i];
  if (!point_.empty()) {
    double dx = 0, dr = 0, dimage = 0;
    for (std::size_t i = 0; i < point.size(); ++i) {
      const double step = point[i] - point_[i], change = residual[i] - residual_[i];
      dx = std::max(dx, std::abs(step));
      dr = std::max(dr, std::abs(change));
      dimage = std::max(dimage, std::abs(step + change));
    }
    if (dx > 0) {
      point_factors_.push_back(dr > 0 ? dx / dr : infinity);
      image_factors_.push_back(dr > 0 ? dimage / dr : infinity);
      if (point_factors_.size() > secants_) {
        point_factors_.erase(point_factors_.begin());
        image_factors_.erase(image_factors_.begin());
      }
    }
  }
  point_.assign(point.begin(), point.end());
  residual_ = std::move(residual);
}

double FixedPointError::largest(const std::vector<double>& factors) {
  double largest = 0;
  for (const double factor : factors) largest = std::max(largest, factor);
  if (factors.empty()) largest = infinity;
  return largest;
}

namespace {

// One propagation's strains against those it used, layer by layer.
struct StrainStep {
  double change_strain = 0, change_modulus = 0, change_damping = 0;  // the rows' changes
  double residual = 0;                          // largest |log image - log point|
  double newton_step = 0;                       // largest |the layer's Newton step| (below)
  double slope_modulus = 0, slope_damping = 0;  // largest |log slope| of the curves
};

}  // namespace

bool iterate_strain_compatibility(const Column& column, const AnalysisSettings& settings,
                                  ColumnResponse& response, std::span<LayerResult> layers,
                                  std::vector<IterationRow>& rows, const PropertiesCheck& check,
                                  const IterationProgress& progress,
                                  const StrainIterationOptions& options) {
  const std::size_t n = column.layers.size();
  const auto curves_at = [&](std::size_t m, double strain) {
    return column.layers[m].curves->at(100 * strain);
  };
  // The properties each propagation uses, and the effective strain they are the curves' at
  // (0: the small-strain ones).
  std::vector<LayerProperties> used(n);
  std::vector<double> used_strain(n, 0.0);
  for (std::size_t m = 0; m < n; ++m) {
    const StrainProperties small = curves_at(m, 0);
    check(m, 0, small);
    used[m] = {1.0, small.damping};
  }
  if (settings.method != Method::equivalent_linear) {
    response.propagate(used);
    const std::span<const double> peaks = response.peak_mid_strains();
    for (std::size_t m = 0; m < n; ++m)
      layers[m] = {peaks[m], settings.strain_ratio * peaks[m], used[m].modulus_ratio,
                   used[m].damping};
    return true;
  }

  AndersonAcceleration anderson(n, options.depth);
  FixedPointError error(options.secants);
  // Log effective strains: the point a propagation used, its image, the preconditioned image
  // and the next point.
  std::vector<double> point(n), image(n), step_image(n), next(n);
  std::vector<double> given_strain(n);
  std::vector<StrainProperties> given(n), proposed(n);
  double first_change = infinity, best_change = infinity;
  int plain_steps = 0;  // the safeguard's, still to take
  for (int iteration = 1; iteration <= settings.max_iterations; ++iteration) {
    response.propagate(used);
    const std::span<const double> peaks = response.peak_mid_strains();
    StrainStep step;
    for (std::size_t m = 0; m < n; ++m) {
      given_strain[m] = settings.strain_ratio * peaks[m];
      given[m] = curves_at(m, given_strain[m]);
      check(m, given_strain[m], given[m]);
      layers[m] = {peaks[m], given_strain[m], given[m].modulus_ratio, given[m].damping};
      step.change_strain =
          std::max(step.change_strain, relative_change(given_strain[m], used_strain[m]));
      step.change_modulus = std::max(
          step.change_modulus, relative_change(given[m].modulus_ratio, used[m].modulus_ratio));
      step.change_damping =
          std::max(step.change_damping, relative_change(given[m].damping, used[m].damping));
      image[m] = log_strain(given_strain[m]);
      const LogSlopes slopes =
          log_slopes(curves_at(m, given_strain[m] * slope_step_factor), given[m]);
      step.slope_modulus = std::max(step.slope_modulus, std::abs(slopes.modulus));
      step.slope_damping = std::max(step.slope_damping, std::abs(slopes.damping));
      if (iteration == 1) continue;
      // The layer's own loop, strain = stress / G(strain) at the stress the propagation gave
      // held, contracts by the modulus curve's log slope s; its fixed point, the strain at
      // which the layer's curve takes that stress, is the preconditioned image, at most
      // largest_preconditioning beyond the plain step. Linearised, it is the plain step over
      // 1 - s, Newton's step on the loop.
      const double residual = image[m] - point[m];
      const double gain = 1 / (1 - std::clamp(-slopes.modulus, 0.0, options.largest_slope));
      const double held =
          stress_held_strain(*column.layers[m].curves, std::log(used[m].modulus_ratio) + image[m],
                             image[m], options.largest_slope);
      step_image[m] = image[m] + std::clamp(held - image[m], -options.largest_preconditioning,
                                            options.largest_preconditioning);
      step.residual = std::max(step.residual, std::abs(residual));
      step.newton_step = std::max(step.newton_step, gain * std::abs(residual));
    }
    const double change = std::max({step.change_strain, step.change_modulus, step.change_damping});

    // The error bound on the log strains: the larger linearised estimate, of the secants' and
    // of the layers' own Newton steps, times the safety factor. At the second iteration the
    // secants' factor is the plain iteration's 1 / (1 - q), q the ratio of its change to the
    // first's.
    double log_bound = infinity;
    if (iteration == 1) {
      first_change = change;
    } else {
      error.add(point, image);
      double factor = std::max(error.point_factor(), error.image_factor());
      if (iteration == 2)
        factor = change < first_change ? 1 / (1 - change / first_change) : infinity;
      log_bound = options.bound_safety * std::max(factor * step.residual, step.newton_step);
    }
    const double bound =
        change == 0 ? 0.0
                    : std::max({std::expm1(log_bound), std::expm1(step.slope_modulus * log_bound),
                                std::expm1(step.slope_damping * log_bound)});
    rows.push_back({iteration, step.change_modulus, step.change_damping, bound});
    if (progress) progress(rows.back());
    if (bound < settings.tolerance) return true;
    if (iteration == settings.max_iterations) break;

    if (iteration == 1) {
      next = image;
    } else if (plain_steps > 0 || change > options.restart_growth * best_change) {
      // The safeguard (after Zhang, O'Donoghue and Boyd 2020, "Globally convergent type-I
      // Anderson acceleration for nonsmooth fixed-point iterations", SIAM J. Optim. 30(4)):
      // where a point changes more than restart_growth times the least change so far, the
      // acceleration is not built on; the iteration takes plain steps from there, the
      // classical iteration, this one and safeguard_steps more, which fill its history anew.
      if (plain_steps == 0) {
        anderson.restart();
        plain_steps = options.safeguard_steps;
      } else {
        --plain_steps;
      }
      anderson.add(point, step_image);
      best_change = std::min(best_change, change);
      next = image;
    } else {
      anderson.add(point, step_image);
      best_change = std::min(best_change, change);
      anderson.next(next);
      // The extrapolation beyond the preconditioned image, scaled down as a whole where it
      // would move a layer's strain by more than the limit.
      double largest = 0;
      for (std::size_t m = 0; m < n; ++m)
        largest = std::max(largest, std::abs(next[m] - step_image[m]));
      if (largest > options.largest_extrapolation) {
        const double scale = options.largest_extrapolation / largest;
        for (std::size_t m = 0; m < n; ++m)
          next[m] = step_image[m] + scale * (next[m] - step_image[m]);
      }
    }
    // A point that does not move would give the same propagation again: the plain step.
    if (next == point) next = image;

    // The properties at the next strains; where a strain leaves the range the complex modulus
    // takes, the plain step, whose properties were checked.
    bool all_usable = true;
    for (std::size_t m = 0; m < n && all_usable; ++m) {
      proposed[m] = next[m] == image[m] ? given[m] : curves_at(m, std::exp(next[m]));
      all_usable = usable(proposed[m]);
    }
    if (!all_usable) {
      next = image;
      proposed = given;
    }
    for (std::size_t m = 0; m < n; ++m) {
      used[m] = {proposed[m].modulus_ratio, proposed[m].damping};
      used_strain[m] = next[m] == image[m] ? given_strain[m] : std::exp(next[m]);
    }
    point = next;
  }
  return false;
}

}  // namespace eqlin
