#pragma once

#include <complex>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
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

/// The expected peak of a motion from its one-sided Fourier power spectrum `power` (|X|^2, the
/// square of the amplitude spectrum) at `frequency_hz` (a random-vibration-theory peak,
/// eqlin/rvt/peak_factor.h): the power, because the peaks need no amplitude, and a root per
/// bin of every spectrum would cost as much as the moments.
using PeakOfSpectrum =
    std::function<double(std::span<const double> frequency_hz, std::span<const double> power)>;

/// A motion given by its Fourier amplitude spectrum (g s) at k * frequency_step_hz, k = 0 ..
/// fas_g_s.size() - 1, and the peak its spectra give.
struct SpectrumMotion {
  double frequency_step_hz = 0;
  std::span<const double> fas_g_s;
  PeakOfSpectrum peak;
};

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
/// from one propagation to the next. A motion is a record (its transform) or a Fourier
/// amplitude spectrum (spectrum mode: every peak from the quantity's spectrum through the
/// motion's PeakOfSpectrum, no transform). Every array of the ordinary propagation is allocated
/// here, once; propagate() overwrites them. The per-bin arrays are allocated at the first
/// propagate_per_bin().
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

  /// Spectrum mode: the motion's Fourier amplitude spectrum, given at the depth and location as
  /// above, bin k at k * motion.frequency_step_hz. No transform is planned; every peak is
  /// motion.peak of the quantity's Fourier amplitude spectrum. `motion.fas_g_s` is copied.
  /// Throws std::invalid_argument for fewer than two bins, a step that is not finite and
  /// positive, no peak, or a depth as above.
  ColumnResponse(const Column& column, const SpectrumMotion& motion, MotionLocation location,
                 double input_depth_m, ComplexModulus form);

  /// Propagates the motion through the column with `properties`, one per computed layer.
  void propagate(std::span<const LayerProperties> properties);

  /// Propagates the motion with properties that vary with frequency: `properties[m * bins() +
  /// j]` for layer m at bin j (layer-major). Each layer's wave number and impedance are taken
  /// at each bin from its own properties. depth_profile() and histories() then use them too.
  /// Throws std::invalid_argument where the size is not layers * bins().
  void propagate_per_bin(std::span<const LayerProperties> properties);

  /// The properties of the last propagate_per_bin (layer-major), empty after propagate().
  std::span<const LayerProperties> per_bin_properties() const {
    return per_bin_ ? std::span<const LayerProperties>(per_bin_properties_)
                    : std::span<const LayerProperties>();
  }

  /// The peak shear strain (a fraction) at each layer's mid-depth, from the last propagation:
  /// the largest |strain| of its series, or in spectrum mode the motion's peak of its spectrum.
  std::span<const double> peak_mid_strains() const { return peak_mid_strain_; }

  /// The Fourier amplitudes (s) of `layer`'s mid-depth strain at every bin, from the last
  /// propagation: |transform coefficient| dt of a record, |strain| of a spectrum. A layer whose
  /// strain spectrum is not held (limit_strain_rows) has it computed again from the nearest
  /// held waves above it.
  std::vector<double> strain_amplitudes(std::size_t layer);

  /// Holds at most `rows` layers' strain spectra at once in an ordinary propagation (at least
  /// 1): a column of more layers keeps the waves at the top of every rows-th layer in the
  /// first walk down the chain and walks each group of layers again from there, so its memory
  /// stays within rows + 2 layers / rows rows of bins, for one more walk. The default holds
  /// 16 MiB of them. A per-bin propagation holds every layer's.
  void limit_strain_rows(std::size_t rows);

  /// The number of frequency bins, k = 0 .. bins() - 1.
  std::size_t bins() const { return bins_; }
  bool spectrum_mode() const { return static_cast<bool>(peak_); }

  /// Surface motion over the input motion at its depth, at the frequencies k * frequency_step(),
  /// k = 0 .. bins() - 1; 0 where the input motion is 0 (a node of the column at its depth) or
  /// where damping has taken the frequency from the surface.
  std::vector<std::complex<double>> transfer_function() const;
  double frequency_step() const { return frequency_step_; }
  /// The transform's length; in spectrum mode 2 (bins() - 1), the length a record of these
  /// bins would have.
  std::size_t length() const { return length_; }

  /// The surface's Fourier amplitude spectrum |transfer| * FAS (g s) per bin: of the input's
  /// spectrum in spectrum mode, of the record's transform times dt otherwise.
  std::vector<double> surface_amplitudes() const;

  /// The surface acceleration in g over all `length` samples. Throws std::logic_error in
  /// spectrum mode.
  std::vector<double> surface_acceleration();

  /// Peaks at every layer boundary and mid-depth, surface first, ending at the bedrock: of
  /// each series, or in spectrum mode the motion's peaks of the spectra (acceleration in g s,
  /// strain in s, displacement in m s).
  std::vector<DepthPeaks> depth_profile();

  /// The histories at `depths_m` (m below the surface; into the half-space on an elastic base),
  /// in the order given, their first `samples` samples, from the last propagation: total
  /// acceleration, velocity and displacement, shear strain and the stress G* strain with the
  /// complex modulus of the layer the depth is taken in (the one below a boundary, the last
  /// one at the top of the bedrock). Velocity and displacement are the band-limited integrals
  /// of the acceleration, started at rest with the record (column_response.cc says how). The
  /// chain is walked once more, keeping no layer's waves. Throws std::logic_error
  /// before the first propagation and in spectrum mode, std::invalid_argument for a depth that
  /// is negative, not finite or below a rigid base, or for more samples than length().
  std::vector<DepthHistory> histories(std::span<const double> depths_m, std::size_t samples);

 private:
  using complex = std::complex<double>;
  // What both forms share: every per-bin and per-layer array, omega_ (k * bin_step +
  // frequency_offset) and the input's place; the motion's own fields are the callers'.
  ColumnResponse(const Column& column, MotionLocation location, double input_depth_m,
                 ComplexModulus form, std::size_t length, std::size_t bins,
                 double frequency_step_hz, double bin_step, double frequency_offset);
  // The chain needs the waves of one layer at a time, so they take turns in two rows that stay
  // in cache.
  complex* waves_up(std::size_t layer) { return up_.data() + (layer % 2) * bins_; }
  complex* waves_down(std::size_t layer) { return down_.data() + (layer % 2) * bins_; }
  // Where a depth falls: in computed layer `layer` (layers_: the half-space), `distance` below
  // its top. At the top of the bedrock, the bedrock's top itself or the last layer's bottom.
  struct Place {
    std::size_t layer = 0;
    double distance = 0;
  };
  enum class BedrockTop { in_rock, in_last_layer };
  Place place_of(double depth, BedrockTop bedrock_top) const;
  // Where the input motion is given: checked, and held at the top of a rigid base.
  Place input_place_of(double input_depth_m) const;
  // What one thread uses to take peaks: its inverse transform (none for the calling thread,
  // which uses transform_, nor in spectrum mode), the amplitudes of spectrum mode, and a
  // layer's phase factors.
  struct Workspace {
    std::unique_ptr<RealTransform> transform;
    std::vector<double> power;
    std::vector<complex> half, half_inverse;
  };
  // At least `count` workspaces, each with its buffers.
  void prepare_workspaces(std::size_t count);
  // The chain with the wave properties in wave_ (and per_bin_wave_ after a per-bin
  // propagation), the input motion, the bedrock's motion, the strain's scale and the layers'
  // peaks.
  void propagate_waves();
  // Steps the waves from the top of layer `first` (the free surface at 0; else the waves at
  // its top in its rows) down to the top of layer `end` (layers_: the bedrock) with the wave
  // properties in wave_ (per bin in per_bin_wave_ after a per-bin propagation), writing each
  // layer m's mid-depth strain to strain_row(m), and calls at_top(m, A, B) with the waves at
  // the top of every layer m from first to end; at_top may use half_ and half_inverse_.
  template <class AtTop, class StrainRow>
  void walk_chain(std::size_t first, std::size_t end, AtTop&& at_top, StrainRow&& strain_row);
  // The strain rows of layers first .. end - 1 (held from mid_strain_'s start), walking from
  // the waves kept at the top of `first`.
  void walk_group(std::size_t first, std::size_t end);
  // The peak strains of layers first .. end - 1 from their held rows, over the lent threads.
  void take_strain_peaks(std::size_t first, std::size_t end);
  // exp(i omega_j s d) and its inverse into `half` and `half_inverse`, s the slowness.
  void fill_phase(complex slowness, double distance, complex* half, complex* half_inverse) const;
  // The same with the slowness of each bin of `wave` (per_bin_wave_'s row of a layer).
  void fill_phase_per_bin(const WaveProperties* wave, double distance, complex* half,
                          complex* half_inverse) const;
  // The same `distance` below the top of `layer` (the half-space at layers_), with the
  // layer's slowness or its slowness per bin; into half_ and half_inverse_ by default.
  void fill_layer_phase(std::size_t layer, double distance);
  void fill_layer_phase(std::size_t layer, double distance, complex* half,
                        complex* half_inverse) const;
  // half_[j] = exp(i k(omega_j) h / 2) and its inverse for one layer.
  void fill_half_layer_phase(std::size_t layer);
  // i times layer m's slowness at bin j (the strain per unit of A - B over omega), and its
  // complex modulus G* = impedance / slowness.
  complex strain_factor(std::size_t layer, std::size_t j) const {
    return complex(0, 1) *
           (per_bin_ && layer < layers_ ? per_bin_row(layer)[j].slowness : wave_[layer].slowness);
  }
  void fill_strain_factor(std::size_t layer, std::vector<complex>& factor) const;
  void fill_modulus(std::size_t layer, std::vector<complex>& modulus) const;
  const WaveProperties* per_bin_row(std::size_t layer) const {
    return per_bin_wave_.data() + layer * bins_;
  }
  // The first `samples` samples of the series whose spectrum at bin j is bin(j), scaled for
  // the transform's length.
  template <class Bin>
  std::vector<double> series_of(std::size_t samples, Bin&& bin);
  // The peak |x| of the series whose spectrum at bin j is bin(j), on `workspace`'s transform
  // (transform_ where it has none), scaled for the transform's length; in spectrum mode the
  // motion's peak of the amplitudes |bin(j)|.
  template <class Bin>
  double peak_of(Workspace& workspace, Bin&& bin);
  // The held strain row of `layer`, or its strain computed again into strain_scratch_.
  const complex* strain_of(std::size_t layer);
  void require_record(const char* what) const;

  const Column& column_;
  double dt_ = 0;
  MotionLocation location_;
  Place input_place_;
  ComplexModulus form_;
  std::size_t length_, bins_, layers_;
  std::optional<RealTransform> transform_;  // none in spectrum mode
  RealTransform& transform() {
    if (!transform_) throw std::logic_error("ColumnResponse: no transform in spectrum mode");
    return *transform_;
  }
  PeakOfSpectrum peak_;               // spectrum mode's
  double frequency_step_;             // Hz between bins
  double bin_step_;                   // rad/s between bins
  std::vector<double> omega_;         // rad/s
  std::vector<complex> input_;        // the motion's spectrum, g; the FAS in spectrum mode, g s
  std::vector<WaveProperties> wave_;  // per layer, and the bedrock last
  bool propagated_ = false;
  bool per_bin_ = false;  // the last propagation's properties vary with frequency
  // Per-bin propagation: the properties and wave properties per layer and bin (layer-major),
  // and per bin the impedance ratio over 2 and the strain factor of the layer being crossed.
  std::vector<LayerProperties> per_bin_properties_;
  std::vector<WaveProperties> per_bin_wave_;
  std::vector<complex> half_alpha_, strain_factor_;
  std::vector<complex> up_, down_;   // two rows each: A and B at a layer's top
  std::size_t strain_rows_;          // the layers' strain rows held at once
  std::size_t held_first_ = 0;       // the layer of mid_strain_'s first row
  std::vector<complex> mid_strain_;  // strain at mid-depth per unit input motion, by layer
  std::vector<complex> strain_scratch_;
  std::vector<complex> kept_up_, kept_down_;  // A and B at the top of every strain_rows_-th layer
  std::vector<complex> input_motion_;         // per bin: the input motion when the surface moves 2
  std::vector<complex> base_motion_;          // per bin: A + B at the bedrock's top, likewise
  std::vector<complex> strain_scale_;  // per bin: input acceleration to strain per unit motion
  std::vector<complex> half_, half_inverse_;
  std::vector<double> frequency_hz_;   // spectrum mode: the peak's frequencies
  std::vector<Workspace> workspaces_;  // one per thread taking peaks; the caller's first
  std::vector<double> peak_mid_strain_;
};

}  // namespace eqlin
