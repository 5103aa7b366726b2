#pragma once

#include <cstddef>
#include <vector>

#include "eqlin/soil/backbone.h"

namespace eqlin::soil {

/// Phillips & Hashash (2009): the reduction factor F(g_m) = p1 - p2 (1 - G(g_m) / Gmax)^p3 of
/// the Masing part of every unload-reload curve, g_m the largest strain so far and G(g_m) the
/// backbone's secant modulus there.
struct MrdfCoefficients {
  double p1 = 1;
  double p2 = 0;
  double p3 = 1;
  double factor(double secant_modulus_ratio) const;
};

/// How a soil unloads and reloads.
struct UnloadReload {
  bool mrdf = false;  // false: Masing; true: Masing reduced by `coefficients`
  MrdfCoefficients coefficients;
};

/// One soil element's shear stress under any strain history: the backbone on first loading,
/// Masing curves (or their MRDF reduction) after each reversal, with the extended rules: a
/// curve that passes the largest strain so far continues on the backbone, and one that reaches
/// the reversal point its loop started from continues on the curve that led there.
///
/// The state has a trial and a committed part, as an integrator needs: trial() answers for a
/// strain reached from the committed state along a monotonic path and changes nothing but the
/// trial; commit() makes the last trial the committed state. Nothing is allocated after
/// construction: the reversal points live in a buffer of fixed capacity.
class HystereticSpring {
 public:
  static constexpr std::size_t default_capacity = 512;

  /// Remembers up to `capacity` reversal points (at least 4); one more forgets the oldest loop
  /// above the first reversal, P_2 and P_3.
  HystereticSpring(const Backbone& backbone, const UnloadReload& rule,
                   std::size_t capacity = default_capacity);

  /// The stress and tangent at `strain` from the committed state. The committed strain itself
  /// is no reversal: its tangent is that of the curve the strain is on.
  StressTangent trial(double strain);
  /// Makes the last trial the committed state (no effect before the first trial).
  void commit();

  double strain() const { return strain_; }  // committed
  double stress() const { return stress_; }  // committed
  /// The largest |strain| committed so far.
  double max_strain() const { return max_strain_; }
  /// Reversal points remembered now (for tests).
  std::size_t remembered_reversals() const { return depth_; }
  const Backbone& backbone() const { return backbone_; }

 private:
  // A committed stack deeper than `capacity` forgets P_2 and P_3 (commit()); from 4 on, that
  // leaves P_1 and the curve the strain is on (P_5's or above) untouched.
  static constexpr std::size_t minimum_capacity = 4;

  /// The stress along one curve, from the reversal point (strain, stress) where it starts up to
  /// end_strain, where it hands over: intercept + masing_scale F(argument_scale (g - strain)) +
  /// linear_slope (g - strain), F the backbone. The backbone itself is the curve from (0, 0)
  /// with scales 1 and slope 0; a Masing curve has scales 2 and 1/2 and slope 0; MRDF scales
  /// the Masing part by 2 F_m and adds the slope that takes the curve through its target. The
  /// intercept is the point's stress but on a curve bent when loops were forgotten.
  struct Curve {
    double strain, stress;
    double end_strain;
    double intercept, masing_scale, argument_scale, linear_slope;
  };
  double stress_on(const Curve& curve, double strain) const;
  /// The curve that starts at the committed point when the strain reverses on curves_[depth].
  Curve reversal_curve(std::size_t depth) const;
  void forget_oldest_inner_loop();

  Backbone backbone_;
  UnloadReload rule_;
  std::size_t capacity_;
  // [0] the backbone; [k] the curve from reversal point P_k, k in [1, depth_] committed;
  // [depth_ + 1] where trial() puts the curve of a reversal it makes (capacity_ + 2 in all).
  std::vector<Curve> curves_;
  std::size_t depth_ = 0;
  double strain_ = 0, stress_ = 0, max_strain_ = 0;
  int direction_ = 0;  // +1 loading, -1 unloading, 0 at rest from the start
  // The last trial, kept for commit(); a reversal's curve is already in curves_[depth_ + 1].
  double trial_strain_ = 0, trial_stress_ = 0;
  std::size_t trial_depth_ = 0;
  int trial_direction_ = 0;
  bool has_trial_ = false;
};

}  // namespace eqlin::soil
