#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

#include "eqlin/column.h"
#include "eqlin/complex_modulus.h"
#include "eqlin/real_transform.h"

namespace eqlin {

/// The properties of one computed layer in one propagation.
struct LayerProperties {
  double modulus_ratio = 1;  // G / Gmax
  double damping = 0;        // a fraction
};

/// The smallest power of two that holds `samples` samples at `dt` and `travel_time` seconds
/// more, so that the column's response does not wrap round into the record's start. Throws
/// std::length_error where that length passes half the largest power of two of size_t.
std::size_t transform_length(std::size_t samples, double dt, double travel_time);

struct DepthHistory;  // eqlin/site_analysis.h

/// Peaks of the response at one depth over the whole computed series.
struct DepthPeaks {
  double depth = 0;           // m
  std::size_t layer = 0;      // the computed layer (0-based) the depth is taken in
  double acceleration_g = 0;  // total acceleration
  double strain = 0;          // shear strain, a fraction
  double displacement = 0;    // m, relative to the top of the bedrock
};

/// The response of a column to one motion given at any depth, in the frequency domain: up- and
/// down-going waves in every layer from the chain of layer matrices, for properties that change
/// from one propagation to the next. Every array is allocated here, once; propagate()
/// overwrites them.
class ColumnResponse {
 public:
  /// `acceleration_g` is the motion as scaled, padded with zeros to `length` samples, given at
  /// `input_depth_m` below the surface: `within`, the total motion there (A + B); `outcrop`,
  /// twice the up-going wave there (2A). A depth on a boundary belongs to the material below
  /// it (a depth within 1e-9 of the column's depth, at least 1e-9 m, of a boundary is on it:
  /// sums of thicknesses differ in their rounding): column.depth() is the top of the bedrock,
  /// deeper depths lie in the elastic half-space. On a rigid base the record is the base's own
  /// motion at its depth or any below, whatever `location` says. Within the soil the motion is
  /// carried up and down from that depth (deconvolution): a frequency at which the depth is a
  /// node of the column is not in the record, and is lost (transfer_function()). Bin k stands
  /// for the circular frequency k * 2 pi / (length dt) + `frequency_offset`: the offset is 0 but
  /// where the response is compared with the solver's, whose grid starts 0.0001 rad/s above
  /// the transform's frequencies. Throws std::invalid_argument where the depth is negative or
  /// not finite.
  ColumnResponse(const Column& column, std::span<const double> acceleration_g, double dt,
                 MotionLocation location, double input_depth_m, ComplexModulus form,
                 std::size_t length, double frequency_offset = 0);

  /// Propagates the motion through the column with `properties`, one per computed layer.
  void propagate(std::span<const LayerProperties> properties);

  /// The peak shear strain (a fraction) at each layer's mid-depth, from the last propagation.
  std::span<const double> peak_mid_strains() const { return peak_mid_strain_; }

  /// Surface motion over the input motion at its depth, at the frequencies k * frequency_step(),
  /// k = 0 .. length/2; 0 where the input motion is 0 (a node of the column at its depth) or
  /// where damping has taken the frequency from the surface.
  std::vector<std::complex<double>> transfer_function() const;
  double frequency_step() const { return 1 / (static_cast<double>(length_) * dt_); }
  std::size_t length() const { return length_; }

  /// The surface acceleration in g over all `length` samples.
  std::vector<double> surface_acceleration();

  /// Peaks at every layer boundary and mid-depth, surface first, ending at the bedrock.
  std::vector<DepthPeaks> depth_profile();

  /// The histories at `depths_m` (m below the surface; into the half-space on an elastic base),
  /// in the order given, their first `samples` samples, from the last propagation: total
  /// acceleration, velocity and displacement, shear strain and the stress G* strain with the
  /// complex modulus of the layer the depth is taken in (the one below a boundary, the last
  /// one at the top of the bedrock). Velocity and displacement are the band-limited integrals
  /// of the acceleration, started at rest with the record (column_response.cc says how). The
  /// chain is walked once more, keeping no layer's waves. Throws std::logic_error
  /// before the first propagation, std::invalid_argument for a depth that is negative, not
  /// finite or below a rigid base, or for more samples than length().
  std::vector<DepthHistory> histories(std::span<const double> depths_m, std::size_t samples);

 private:
  using complex = std::complex<double>;
  // The iteration needs the waves of one layer at a time, so they take turns in two rows that
  // stay in cache; the depth profile keeps the waves of every layer.
  std::size_t row(std::size_t layer) const { return keep_every_layer_ ? layer : layer % 2; }
  complex* waves_up(std::size_t layer) { return up_.data() + row(layer) * bins_; }
  complex* waves_down(std::size_t layer) { return down_.data() + row(layer) * bins_; }
  // Where a depth falls: in computed layer `layer` (layers_: the half-space), `distance` below
  // its top. At the top of the bedrock, the bedrock's top itself or the last layer's bottom.
  struct Place {
    std::size_t layer = 0;
    double distance = 0;
  };
  enum class BedrockTop { in_rock, in_last_layer };
  Place place_of(double depth, BedrockTop bedrock_top) const;
  void propagate_waves(std::span<const LayerProperties> properties);
  // Steps the waves from the surface down the chain with the wave properties in wave_, writing
  // each layer's mid-depth strain, and calls at_top(m, A, B) with the waves at the top of every
  // layer m and then of the bedrock (m = layers_); at_top may use half_ and half_inverse_.
  template <class AtTop>
  void walk_chain(AtTop&& at_top);
  // half_[j] = exp(i omega_j s d) and its inverse, s the slowness.
  void fill_phase(complex slowness, double distance);
  // half_[j] = exp(i k(omega_j) h / 2) and its inverse for one layer.
  void fill_half_layer_phase(std::size_t layer);
  // The first `samples` samples of the series whose spectrum at bin j is bin(j), scaled for
  // the transform's length.
  template <class Bin>
  std::vector<double> series_of(std::size_t samples, Bin&& bin);
  // The peak |x| of the series whose spectrum is `spectrum` (a transfer to the input motion,
  // times `scale` per bin); scaled for the transform's length.
  double peak_of(const complex* transfer, const complex* scale);

  const Column& column_;
  double dt_;
  MotionLocation location_;
  Place input_place_;
  ComplexModulus form_;
  std::size_t length_, bins_, layers_;
  RealTransform transform_;
  double bin_step_;                   // rad/s between bins
  std::vector<double> omega_;         // rad/s
  std::vector<complex> input_;        // the motion's spectrum, g
  std::vector<WaveProperties> wave_;  // per layer, and the bedrock last
  bool keep_every_layer_ = false;
  bool propagated_ = false;
  std::vector<LayerProperties> properties_;  // of the last propagation
  std::vector<complex> up_, down_;           // per layer top and the bedrock's top, A and B
  std::vector<complex> mid_strain_;          // per layer: strain at mid-depth per unit input motion
  std::vector<complex> input_motion_;        // per bin: the input motion when the surface moves 2
  std::vector<complex> strain_scale_;  // per bin: input acceleration to strain per unit motion
  std::vector<complex> half_, half_inverse_;
  std::vector<double> peak_mid_strain_;
};

}  // namespace eqlin
