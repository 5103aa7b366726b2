#include "eqlin/column_response.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>

#include "eqlin/processor_loan.h"
#include "eqlin/site_analysis.h"
#include "eqlin/units.h"

namespace eqlin {

namespace {

using complex = std::complex<double>;

// 1 / z, or 0 where z is so large that its square would overflow: the column's damping has
// then taken every trace of that frequency from the surface.
complex safe_inverse(complex z) {
  const double size = std::norm(z);
  return size < 1e300 && size > 0 ? std::conj(z) / size : complex(0);
}

// The phase factor steps along the bins by one multiplication each; starting it afresh from
// the exponential every so many bins keeps the rounding of the products below 1e-13.
constexpr std::size_t restart_interval = 256;

// One layer of the chain, bin by bin: the waves at the next layer's top from those at this
// layer's top, and the strain at mid-depth per unit of the input's scale. The arrays do not
// overlap, which lets the loop run two bins to a register.
__attribute__((target_clones("avx2", "default"))) void cross_layer(
    std::size_t bins, const complex* __restrict up, const complex* __restrict down,
    const complex* __restrict half, const complex* __restrict half_inverse, complex half_alpha,
    complex strain_factor, complex* __restrict next_up, complex* __restrict next_down,
    complex* __restrict strain) {
  for (std::size_t j = 0; j < bins; ++j) {
    const complex a_half = up[j] * half[j], b_half = down[j] * half_inverse[j];
    const complex a_bottom = a_half * half[j], b_bottom = b_half * half_inverse[j];
    const complex mean = 0.5 * (a_bottom + b_bottom);
    const complex split = half_alpha * (a_bottom - b_bottom);
    next_up[j] = mean + split;
    next_down[j] = mean - split;
    strain[j] = strain_factor * (a_half - b_half);
  }
}

// The same with the impedance ratio and the strain factor of each bin, for properties that
// vary with frequency.
__attribute__((target_clones("avx2", "default"))) void cross_layer_per_bin(
    std::size_t bins, const complex* __restrict up, const complex* __restrict down,
    const complex* __restrict half, const complex* __restrict half_inverse,
    const complex* __restrict half_alpha, const complex* __restrict strain_factor,
    complex* __restrict next_up, complex* __restrict next_down, complex* __restrict strain) {
  for (std::size_t j = 0; j < bins; ++j) {
    const complex a_half = up[j] * half[j], b_half = down[j] * half_inverse[j];
    const complex a_bottom = a_half * half[j], b_bottom = b_half * half_inverse[j];
    const complex mean = 0.5 * (a_bottom + b_bottom);
    const complex split = half_alpha[j] * (a_bottom - b_bottom);
    next_up[j] = mean + split;
    next_down[j] = mean - split;
    strain[j] = strain_factor[j] * (a_half - b_half);
  }
}

// The layers' strain spectra held at once by default: 16 MiB of them, and at least one.
constexpr std::size_t strain_row_bytes = std::size_t{16} << 20;
std::size_t default_strain_rows(std::size_t layers, std::size_t bins) {
  const std::size_t fit = strain_row_bytes / (std::max<std::size_t>(bins, 1) * sizeof(complex));
  return std::clamp<std::size_t>(fit, 1, std::max<std::size_t>(layers, 1));
}

// A piece for a lent thread: fewer inverse transforms than this to a piece cost more in the
// handing out than they gain.
constexpr std::size_t layers_per_piece = 2;

// The bins of an iteration's peaks (layers x bins) from which they are spread over the
// processors lent.
constexpr std::size_t lent_peaks_bins = std::size_t{1} << 19;

// The threads that take a column's peaks: each holds an inverse transform and a layer's phase
// factors (about four rows of bins), within 8 MiB for all of them, so a long record's memory
// stays flat however many processors are lent.
constexpr std::size_t workspace_bytes = std::size_t{8} << 20;
std::size_t peak_threads_within_memory(std::size_t wanted, std::size_t bins) {
  const std::size_t fit = workspace_bytes / (4 * std::max<std::size_t>(bins, 1) * sizeof(complex));
  return std::clamp<std::size_t>(fit, 1, std::max<std::size_t>(wanted, 1));
}

void require_depth(double input_depth_m) {
  if (!(input_depth_m >= 0 && std::isfinite(input_depth_m)))
    throw std::invalid_argument("ColumnResponse: the motion's depth " +
                                std::to_string(input_depth_m) + " m is not from 0 down");
}

}  // namespace

std::size_t transform_length(std::size_t samples, double dt, double travel_time) {
  // Checked as a double before the conversions: a delay or a length beyond the largest power
  // of two of size_t is undefined as an integer.
  const double delay = std::ceil(travel_time / dt);
  constexpr auto largest = std::size_t{1} << (std::numeric_limits<std::size_t>::digits - 1);
  if (!(delay >= 0 && delay + static_cast<double>(samples) <= static_cast<double>(largest) / 2))
    throw std::length_error("transform_length: " + std::to_string(samples) + " samples at " +
                            std::to_string(dt) + " s and a travel time of " +
                            std::to_string(travel_time) + " s need a transform too long");
  return std::bit_ceil(std::max<std::size_t>(samples + static_cast<std::size_t>(delay), 2));
}

ColumnResponse::ColumnResponse(const Column& column, MotionLocation location, double input_depth_m,
                               ComplexModulus form, std::size_t length, std::size_t bins,
                               double frequency_step_hz, double bin_step, double frequency_offset)
    : column_(column),
      location_(column.bedrock.base == BaseKind::rigid ? MotionLocation::within : location),
      form_(form),
      length_(length),
      bins_(bins),
      layers_(column.layers.size()),
      frequency_step_(frequency_step_hz),
      bin_step_(bin_step),
      omega_(bins_),
      wave_(layers_ + 1),
      up_(2 * bins_),
      down_(2 * bins_),
      strain_rows_(default_strain_rows(layers_, bins_)),
      mid_strain_(strain_rows_ * bins_),
      input_motion_(bins_),
      base_motion_(bins_),
      strain_scale_(bins_),
      half_(bins_),
      half_inverse_(bins_),
      workspaces_(1),
      peak_mid_strain_(layers_) {
  for (std::size_t j = 0; j < bins_; ++j)
    omega_[j] = static_cast<double>(j) * bin_step_ + frequency_offset;
  input_place_ = input_place_of(input_depth_m);
}

ColumnResponse::ColumnResponse(const Column& column, std::span<const double> acceleration_g,
                               double dt, MotionLocation location, double input_depth_m,
                               ComplexModulus form, std::size_t length, double frequency_offset)
    : ColumnResponse(column, location, input_depth_m, form, length, length / 2 + 1,
                     1 / (static_cast<double>(length) * dt),
                     2 * std::numbers::pi / (static_cast<double>(length) * dt), frequency_offset) {
  dt_ = dt;
  transform_.emplace(length);
  const std::span<double> samples = transform().samples();
  std::fill(samples.begin(), samples.end(), 0.0);
  std::copy(acceleration_g.begin(), acceleration_g.end(), samples.begin());
  transform().forward();
  const auto spectrum = transform().spectrum();
  input_.assign(spectrum.begin(), spectrum.end());
}

ColumnResponse::ColumnResponse(const Column& column, const SpectrumMotion& motion,
                               MotionLocation location, double input_depth_m, ComplexModulus form)
    : ColumnResponse(column, location, input_depth_m, form,
                     2 * (std::max<std::size_t>(motion.fas_g_s.size(), 1) - 1),
                     motion.fas_g_s.size(), motion.frequency_step_hz,
                     2 * std::numbers::pi * motion.frequency_step_hz, 0) {
  if (bins_ < 2)
    throw std::invalid_argument("ColumnResponse: a spectrum of " + std::to_string(bins_) +
                                " bins; at least 2 are needed");
  if (!(motion.frequency_step_hz > 0 && std::isfinite(motion.frequency_step_hz)))
    throw std::invalid_argument("ColumnResponse: the spectrum's frequency step " +
                                std::to_string(motion.frequency_step_hz) +
                                " Hz is not finite and positive");
  if (!motion.peak) throw std::invalid_argument("ColumnResponse: a spectrum without a peak");
  peak_ = motion.peak;
  input_.assign(motion.fas_g_s.begin(), motion.fas_g_s.end());
  // The interval of a record of these bins: the time scale of the amplitudes (|X| dt).
  dt_ = 1 / (static_cast<double>(length_) * frequency_step_);
  frequency_hz_.resize(bins_);
  for (std::size_t j = 0; j < bins_; ++j)
    frequency_hz_[j] = static_cast<double>(j) * frequency_step_;
}

ColumnResponse::Place ColumnResponse::input_place_of(double input_depth_m) const {
  require_depth(input_depth_m);
  // A rigid base moves as one body: below its top the motion is the top's.
  const bool rigid = column_.bedrock.base == BaseKind::rigid;
  return place_of(rigid ? std::min(input_depth_m, column_.depth()) : input_depth_m,
                  BedrockTop::in_rock);
}

void ColumnResponse::require_record(const char* what) const {
  if (spectrum_mode())
    throw std::logic_error(std::string("ColumnResponse::") + what +
                           ": a motion given as a spectrum has no series");
}

ColumnResponse::Place ColumnResponse::place_of(double depth, BedrockTop bedrock_top) const {
  // A depth within a nanometre per kilometre of a boundary is on it: the file's depths and the
  // tops of the split layers are sums of the same thicknesses in other orders, and differ in
  // their last digits.
  const double bottom = column_.depth();
  const double near = 1e-9 * std::max(1.0, bottom);
  if (std::abs(depth - bottom) <= near)
    return bedrock_top == BedrockTop::in_rock ? Place{layers_, 0}
                                              : Place{layers_ - 1, column_.layers.back().thickness};
  if (depth > bottom) return {layers_, depth - bottom};
  // The last layer whose top is at or above the depth: at a boundary, the layer below.
  const auto below =
      std::upper_bound(column_.layers.begin(), column_.layers.end(), depth + near,
                       [](double d, const ComputedLayer& layer) { return d < layer.top; });
  const auto m = static_cast<std::size_t>(below - column_.layers.begin()) - 1;
  const double distance = depth - column_.layers[m].top;
  return {m, distance <= near ? 0.0 : distance};
}

void ColumnResponse::fill_half_layer_phase(std::size_t layer) {
  fill_layer_phase(layer, column_.layers[layer].thickness / 2);
}

void ColumnResponse::fill_layer_phase(std::size_t layer, double distance) {
  fill_layer_phase(layer, distance, half_.data(), half_inverse_.data());
}

void ColumnResponse::fill_layer_phase(std::size_t layer, double distance, complex* half,
                                      complex* half_inverse) const {
  if (per_bin_ && layer < layers_)
    fill_phase_per_bin(per_bin_row(layer), distance, half, half_inverse);
  else
    fill_phase(wave_[layer].slowness, distance, half, half_inverse);
}

void ColumnResponse::fill_phase_per_bin(const WaveProperties* wave, double distance, complex* half,
                                        complex* half_inverse) const {
  // Each bin's own exponential, exp(-omega d Im s) (cos + i sin)(omega d Re s): the slowness
  // changes from bin to bin, so no step factor carries the phase along.
  for (std::size_t j = 0; j < bins_; ++j) {
    const double turn = omega_[j] * distance * wave[j].slowness.real();
    const double decay = omega_[j] * distance * wave[j].slowness.imag();
    const double c = std::cos(turn), s = std::sin(turn);
    const double shrink = std::exp(-decay), grow = 1 / shrink;
    half[j] = complex(shrink * c, shrink * s);
    half_inverse[j] = complex(grow * c, -grow * s);
  }
}

void ColumnResponse::fill_strain_factor(std::size_t layer, std::vector<complex>& factor) const {
  if (per_bin_ && layer < layers_) {
    const WaveProperties* wave = per_bin_row(layer);
    for (std::size_t j = 0; j < bins_; ++j) factor[j] = complex(0, 1) * wave[j].slowness;
  } else {
    std::fill(factor.begin(), factor.end(), complex(0, 1) * wave_[layer].slowness);
  }
}

void ColumnResponse::fill_modulus(std::size_t layer, std::vector<complex>& modulus) const {
  if (per_bin_ && layer < layers_) {
    const WaveProperties* wave = per_bin_row(layer);
    for (std::size_t j = 0; j < bins_; ++j) modulus[j] = wave[j].impedance / wave[j].slowness;
  } else {
    std::fill(modulus.begin(), modulus.end(), wave_[layer].impedance / wave_[layer].slowness);
  }
}

void ColumnResponse::fill_phase(complex slowness, double distance, complex* half,
                                complex* half_inverse) const {
  // exp(i omega s d) along the bins: four interleaved chains of products by the factor of
  // four bins, so that no product waits for the one before it.
  const complex exponent = complex(0, 1) * slowness * distance;
  const complex step = std::exp(bin_step_ * exponent), step_back = std::exp(-bin_step_ * exponent);
  const complex four = std::exp(4 * bin_step_ * exponent);
  const complex four_back = std::exp(-4 * bin_step_ * exponent);
  for (std::size_t start = 0; start < bins_; start += restart_interval) {
    const std::size_t end = std::min(bins_, start + restart_interval);
    complex phase = std::exp(omega_[start] * exponent);
    complex inverse = std::exp(-omega_[start] * exponent);
    for (std::size_t j = start; j < std::min(end, start + 4); ++j) {
      half[j] = phase;
      half_inverse[j] = inverse;
      phase *= step;
      inverse *= step_back;
    }
    for (std::size_t j = start + 4; j < end; ++j) {
      half[j] = half[j - 4] * four;
      half_inverse[j] = half_inverse[j - 4] * four_back;
    }
  }
}

void ColumnResponse::limit_strain_rows(std::size_t rows) {
  strain_rows_ = std::clamp<std::size_t>(rows, 1, std::max<std::size_t>(layers_, 1));
  if (!per_bin_) mid_strain_.assign(strain_rows_ * bins_, complex());
  propagated_ = false;
}

void ColumnResponse::prepare_workspaces(std::size_t count) {
  while (workspaces_.size() < count) {
    Workspace& added = workspaces_.emplace_back();
    if (!spectrum_mode())
      added.transform =
          std::make_unique<RealTransform>(length_, RealTransform::Directions::inverse_only);
  }
  for (Workspace& workspace : workspaces_) {
    if (spectrum_mode()) workspace.power.resize(bins_);
    workspace.half.resize(bins_);
    workspace.half_inverse.resize(bins_);
  }
}

void ColumnResponse::propagate(std::span<const LayerProperties> properties) {
  for (std::size_t m = 0; m < layers_; ++m) {
    const ComputedLayer& layer = column_.layers[m];
    wave_[m] = wave_properties(properties[m].modulus_ratio * layer.gmax, properties[m].damping,
                               layer.density, form_);
  }
  const Bedrock& rock = column_.bedrock;
  wave_[layers_] = wave_properties(rock.gmax, rock.damping, rock.density, form_);
  per_bin_ = false;
  propagate_waves();
  propagated_ = true;
}

void ColumnResponse::propagate_per_bin(std::span<const LayerProperties> properties) {
  if (properties.size() != layers_ * bins_)
    throw std::invalid_argument(
        "ColumnResponse::propagate_per_bin: " + std::to_string(properties.size()) +
        " properties for " + std::to_string(layers_) + " layers of " + std::to_string(bins_) +
        " bins");
  if (per_bin_wave_.empty()) {
    per_bin_properties_.resize(layers_ * bins_);
    per_bin_wave_.resize(layers_ * bins_);
    half_alpha_.resize(bins_);
    strain_factor_.resize(bins_);
  }
  // The frequency-dependent iteration reads every layer's strain spectrum.
  if (mid_strain_.size() < layers_ * bins_) mid_strain_.resize(layers_ * bins_);
  std::copy(properties.begin(), properties.end(), per_bin_properties_.begin());
  // The wave properties anew only where a bin's properties differ from the bin's before: the
  // frequency-dependent method's properties are constant over wide bands.
  for (std::size_t m = 0; m < layers_; ++m) {
    const ComputedLayer& layer = column_.layers[m];
    const LayerProperties* given = properties.data() + m * bins_;
    WaveProperties* wave = per_bin_wave_.data() + m * bins_;
    for (std::size_t j = 0; j < bins_; ++j) {
      if (j > 0 && given[j].modulus_ratio == given[j - 1].modulus_ratio &&
          given[j].damping == given[j - 1].damping)
        wave[j] = wave[j - 1];
      else
        wave[j] = wave_properties(given[j].modulus_ratio * layer.gmax, given[j].damping,
                                  layer.density, form_);
    }
  }
  const Bedrock& rock = column_.bedrock;
  wave_[layers_] = wave_properties(rock.gmax, rock.damping, rock.density, form_);
  per_bin_ = true;
  propagate_waves();
  propagated_ = true;
}

template <class AtTop, class StrainRow>
void ColumnResponse::walk_chain(std::size_t first, std::size_t end, AtTop&& at_top,
                                StrainRow&& strain_row) {
  const Bedrock& rock = column_.bedrock;
  if (first == 0) {
    // The free surface: A = B, scaled to 1 (Kramer 1996, section 7.2).
    std::fill_n(waves_up(0), bins_, complex(1));
    std::fill_n(waves_down(0), bins_, complex(1));
  }
  for (std::size_t m = first; m < end; ++m) {
    at_top(m, static_cast<const complex*>(waves_up(m)), static_cast<const complex*>(waves_down(m)));
    fill_half_layer_phase(m);
    // Continuity of displacement and stress at the layer's bottom, with the impedance ratio
    // alpha of this layer to the next; on a rigid base the last one does not matter, since
    // only A + B is used there.
    const bool last_on_rigid = m + 1 == layers_ && rock.base == BaseKind::rigid;
    complex* strain = strain_row(m);
    if (per_bin_) {
      // Per bin: this layer's impedance over the next one's at the same frequency (the
      // bedrock's is the same at every frequency).
      const WaveProperties* wave = per_bin_row(m);
      const WaveProperties* next = m + 1 < layers_ ? per_bin_row(m + 1) : nullptr;
      for (std::size_t j = 0; j < bins_; ++j) {
        const complex below = next ? next[j].impedance : wave_[layers_].impedance;
        half_alpha_[j] = last_on_rigid ? complex(0.5) : wave[j].impedance / below / 2.0;
        strain_factor_[j] = complex(0, 1) * wave[j].slowness;
      }
      cross_layer_per_bin(bins_, waves_up(m), waves_down(m), half_.data(), half_inverse_.data(),
                          half_alpha_.data(), strain_factor_.data(), waves_up(m + 1),
                          waves_down(m + 1), strain);
      continue;
    }
    const complex alpha = last_on_rigid ? complex(1) : wave_[m].impedance / wave_[m + 1].impedance;
    // A' = (1 + alpha)/2 A e^(ikh) + (1 - alpha)/2 B e^(-ikh), B' the same with the signs of
    // alpha turned: half the sum, plus or minus alpha/2 times the difference.
    const complex half_alpha = alpha / 2.0;
    const complex strain_factor = complex(0, 1) * wave_[m].slowness;
    cross_layer(bins_, waves_up(m), waves_down(m), half_.data(), half_inverse_.data(), half_alpha,
                strain_factor, waves_up(m + 1), waves_down(m + 1), strain);
  }
  at_top(end, static_cast<const complex*>(waves_up(end)),
         static_cast<const complex*>(waves_down(end)));
}

void ColumnResponse::propagate_waves() {
  // The input motion per surface motion 2, from the waves at the top of the input's layer:
  // A e^{i omega s d} + B e^{-i omega s d} within, twice the up-going wave at an outcrop
  // (Schnabel et al. 1972; Kramer 1996, section 7.2); in the half-space with the rock's
  // slowness, d below the bedrock's top.
  const bool outcrop = location_ == MotionLocation::outcrop;
  const bool all_held = strain_rows_ >= layers_ || per_bin_;
  const std::size_t groups = all_held ? 1 : (layers_ + strain_rows_ - 1) / strain_rows_;
  if (!all_held) {
    kept_up_.resize(groups * bins_);
    kept_down_.resize(groups * bins_);
    strain_scratch_.resize(bins_);
  }
  held_first_ = 0;
  walk_chain(
      0, layers_,
      [&](std::size_t m, const complex* up, const complex* down) {
        if (!all_held && m < layers_ && m % strain_rows_ == 0) {
          const std::size_t g = m / strain_rows_;
          std::copy_n(up, bins_, kept_up_.data() + g * bins_);
          std::copy_n(down, bins_, kept_down_.data() + g * bins_);
        }
        if (m == layers_)
          for (std::size_t j = 0; j < bins_; ++j) base_motion_[j] = up[j] + down[j];
        if (m != input_place_.layer) return;
        if (input_place_.distance == 0) {
          for (std::size_t j = 0; j < bins_; ++j)
            input_motion_[j] = outcrop ? 2.0 * up[j] : up[j] + down[j];
          return;
        }
        fill_layer_phase(m, input_place_.distance);
        for (std::size_t j = 0; j < bins_; ++j) {
          const complex a = up[j] * half_[j];
          input_motion_[j] = outcrop ? 2.0 * a : a + down[j] * half_inverse_[j];
        }
      },
      [&](std::size_t m) {
        return all_held ? mid_strain_.data() + m * bins_ : strain_scratch_.data();
      });
  // The strain per unit of the mid-depth factors above: input displacement -a g / omega^2 over
  // the input motion, times omega from the wave number's omega * slowness.
  strain_scale_[0] = 0;
  for (std::size_t j = 1; j < bins_; ++j)
    strain_scale_[j] = -input_[j] * gravity / omega_[j] * safe_inverse(input_motion_[j]);

  if (all_held) {
    take_strain_peaks(0, layers_);
    return;
  }
  // Each group of layers' strain rows again from the waves kept at its top, then its peaks.
  for (std::size_t g = 0; g < groups; ++g) {
    const std::size_t first = g * strain_rows_, end = std::min(layers_, first + strain_rows_);
    walk_group(first, end);
    take_strain_peaks(first, end);
  }
}

void ColumnResponse::walk_group(std::size_t first, std::size_t end) {
  const std::size_t g = first / strain_rows_;
  std::copy_n(kept_up_.data() + g * bins_, bins_, waves_up(first));
  std::copy_n(kept_down_.data() + g * bins_, bins_, waves_down(first));
  walk_chain(
      first, end, [](std::size_t, const complex*, const complex*) {},
      [&](std::size_t m) { return mid_strain_.data() + (m - first) * bins_; });
  held_first_ = first;
}

void ColumnResponse::take_strain_peaks(std::size_t first, std::size_t end) {
  const std::size_t count = end - first;
  // An iteration's peaks are lent only where they are much work: handing out 30 transforms of
  // 4096 points cost more than it saved here (the iterations 5.9 ms on one thread, 7.2 ms on
  // fifteen).
  const bool worth_lending = count * bins_ >= lent_peaks_bins;
  Loan loan = ProcessorLoan::process().borrow(
      worth_lending
          ? peak_threads_within_memory((count + layers_per_piece - 1) / layers_per_piece, bins_)
          : 1);
  prepare_workspaces(loan.participants());
  loan.run(count, [&](std::size_t k, unsigned participant) {
    const std::size_t m = first + k;
    const complex* strain = mid_strain_.data() + (m - held_first_) * bins_;
    peak_mid_strain_[m] = peak_of(workspaces_[participant],
                                  [&](std::size_t j) { return strain[j] * strain_scale_[j]; });
  });
}

const std::complex<double>* ColumnResponse::strain_of(std::size_t layer) {
  if (layer >= held_first_ && layer - held_first_ < mid_strain_.size() / bins_ &&
      (per_bin_ || strain_rows_ >= layers_ || layer - held_first_ < strain_rows_))
    return mid_strain_.data() + (layer - held_first_) * bins_;
  // From the waves kept at the top of its group, through the layers above it in the group.
  const std::size_t first = layer / strain_rows_ * strain_rows_;
  std::copy_n(kept_up_.data() + first / strain_rows_ * bins_, bins_, waves_up(first));
  std::copy_n(kept_down_.data() + first / strain_rows_ * bins_, bins_, waves_down(first));
  walk_chain(
      first, layer + 1, [](std::size_t, const complex*, const complex*) {},
      [&](std::size_t) { return strain_scratch_.data(); });
  return strain_scratch_.data();
}

template <class Bin>
double ColumnResponse::peak_of(Workspace& workspace, Bin&& bin) {
  if (spectrum_mode()) {
    std::vector<double>& power = workspace.power;
    for (std::size_t j = 0; j < bins_; ++j) power[j] = std::norm(bin(j));
    return peak_(frequency_hz_, power);
  }
  RealTransform& inverse = workspace.transform ? *workspace.transform : transform();
  const std::span<complex> spectrum = inverse.spectrum();
  for (std::size_t j = 0; j < bins_; ++j) spectrum[j] = bin(j);
  inverse.inverse();
  // Four partial maxima, so that the comparisons do not wait on one another.
  const std::span<const double> x = inverse.samples();
  double peaks[4] = {0, 0, 0, 0};
  std::size_t k = 0;
  for (; k + 4 <= x.size(); k += 4)
    for (int lane = 0; lane < 4; ++lane) peaks[lane] = std::max(peaks[lane], std::abs(x[k + lane]));
  for (; k < x.size(); ++k) peaks[0] = std::max(peaks[0], std::abs(x[k]));
  return std::max({peaks[0], peaks[1], peaks[2], peaks[3]}) / static_cast<double>(length_);
}

std::vector<std::complex<double>> ColumnResponse::transfer_function() const {
  std::vector<complex> transfer(bins_);
  for (std::size_t j = 0; j < bins_; ++j) transfer[j] = 2.0 * safe_inverse(input_motion_[j]);
  return transfer;
}

std::vector<double> ColumnResponse::strain_amplitudes(std::size_t layer) {
  // A record's transform coefficient times dt is its Fourier amplitude (s per unit); a
  // spectrum's input is one already.
  const double scale = spectrum_mode() ? 1.0 : dt_;
  const complex* strain = strain_of(layer);
  std::vector<double> amplitude(bins_);
  for (std::size_t j = 0; j < bins_; ++j)
    amplitude[j] = std::sqrt(std::norm(strain[j] * strain_scale_[j])) * scale;
  return amplitude;
}

std::vector<double> ColumnResponse::surface_amplitudes() const {
  const std::vector<complex> transfer = transfer_function();
  const double scale = spectrum_mode() ? 1.0 : dt_;
  std::vector<double> amplitude(bins_);
  for (std::size_t j = 0; j < bins_; ++j)
    amplitude[j] = std::abs(transfer[j]) * std::abs(input_[j]) * scale;
  return amplitude;
}

std::vector<double> ColumnResponse::surface_acceleration() {
  require_record("surface_acceleration");
  const std::vector<complex> transfer = transfer_function();
  const std::span<complex> spectrum = transform().spectrum();
  for (std::size_t j = 0; j < bins_; ++j) spectrum[j] = transfer[j] * input_[j];
  transform().inverse();
  std::vector<double> surface(transform().samples().begin(), transform().samples().end());
  for (double& x : surface) x /= static_cast<double>(length_);
  return surface;
}

std::vector<DepthPeaks> ColumnResponse::depth_profile() {
  if (!propagated_) throw std::logic_error("ColumnResponse::depth_profile before a propagation");
  std::vector<complex> acceleration_scale(bins_), displacement_scale(bins_);
  for (std::size_t j = 0; j < bins_; ++j) {
    const complex per_motion = safe_inverse(input_motion_[j]);
    acceleration_scale[j] = input_[j] * per_motion;
    displacement_scale[j] =
        j == 0 ? complex(0) : -input_[j] * gravity / (omega_[j] * omega_[j]) * per_motion;
  }
  const std::span<const complex> base = base_motion_;
  // The chain walked once more, the waves at the tops of a batch of layers held while the lent
  // threads take the batch's peaks: each layer's top, mid-depth and (the last) bottom.
  Loan loan = ProcessorLoan::process().borrow(
      peak_threads_within_memory((layers_ + layers_per_piece - 1) / layers_per_piece, bins_));
  prepare_workspaces(loan.participants());
  const std::size_t batch = std::min<std::size_t>(layers_, loan.participants());
  std::vector<complex> batch_up(batch * bins_), batch_down(batch * bins_);
  std::vector<DepthPeaks> profile(2 * layers_ + 1);
  const auto layer_peaks = [&](std::size_t m, Workspace& workspace) {
    const ComputedLayer& layer = column_.layers[m];
    const complex* up = batch_up.data() + (m % batch) * bins_;
    const complex* down = batch_down.data() + (m % batch) * bins_;
    // The layer's top; at the surface the strain vanishes (A = B there).
    const auto motion_top = [&](std::size_t j) { return up[j] + down[j]; };
    profile[2 * m] = {
        layer.top, m,
        peak_of(workspace, [&](std::size_t j) { return motion_top(j) * acceleration_scale[j]; }),
        m > 0 ? peak_of(workspace,
                        [&](std::size_t j) {
                          return strain_factor(m, j) * (up[j] - down[j]) * strain_scale_[j];
                        })
              : 0.0,
        peak_of(workspace,
                [&](std::size_t j) { return (motion_top(j) - base[j]) * displacement_scale[j]; })};
    complex* half = workspace.half.data();
    complex* half_inverse = workspace.half_inverse.data();
    fill_layer_phase(m, layer.thickness / 2, half, half_inverse);
    const auto motion_mid = [&](std::size_t j) {
      return up[j] * half[j] + down[j] * half_inverse[j];
    };
    profile[2 * m + 1] = {
        layer.top + layer.thickness / 2, m,
        peak_of(workspace, [&](std::size_t j) { return motion_mid(j) * acceleration_scale[j]; }),
        peak_mid_strain_[m], peak_of(workspace, [&](std::size_t j) {
          return (motion_mid(j) - base[j]) * displacement_scale[j];
        })};
    if (m + 1 == layers_) {
      // The bedrock's top moves with the base motion itself, not with a sum rounded anew.
      profile[2 * m + 2] = {
          layer.top + layer.thickness, m,
          peak_of(workspace, [&](std::size_t j) { return base[j] * acceleration_scale[j]; }),
          peak_of(workspace,
                  [&](std::size_t j) {
                    const complex a = up[j] * half[j] * half[j],
                                  b = down[j] * half_inverse[j] * half_inverse[j];
                    return strain_factor(m, j) * (a - b) * strain_scale_[j];
                  }),
          peak_of(workspace,
                  [&](std::size_t j) { return (base[j] - base[j]) * displacement_scale[j]; })};
    }
  };
  strain_scratch_.resize(bins_);
  std::size_t batch_first = 0;
  walk_chain(
      0, layers_,
      [&](std::size_t m, const complex* up, const complex* down) {
        if (m == layers_) return;
        std::copy_n(up, bins_, batch_up.data() + (m % batch) * bins_);
        std::copy_n(down, bins_, batch_down.data() + (m % batch) * bins_);
        if (m + 1 - batch_first < batch && m + 1 < layers_) return;
        loan.run(m + 1 - batch_first, [&](std::size_t k, unsigned participant) {
          layer_peaks(batch_first + k, workspaces_[participant]);
        });
        batch_first = m + 1;
      },
      [&](std::size_t) { return strain_scratch_.data(); });
  return profile;
}

template <class Bin>
std::vector<double> ColumnResponse::series_of(std::size_t samples, Bin&& bin) {
  const std::span<complex> spectrum = transform().spectrum();
  for (std::size_t j = 0; j < bins_; ++j) spectrum[j] = bin(j);
  transform().inverse();
  std::vector<double> series(transform().samples().begin(),
                             transform().samples().begin() + static_cast<std::ptrdiff_t>(samples));
  for (double& x : series) x /= static_cast<double>(length_);
  return series;
}

// Velocity and displacement are the acceleration's spectrum over i omega and -omega^2, bin 0
// set to 0: integrals over the padded window taken as one period. That removes the
// acceleration's mean over the window and leaves both with zero mean there: the record's own
// velocity and displacement less a constant velocity and a constant, the displacement less the
// straight line from its start to its end over the window. Both are then started at rest as the
// record is: less the record's own spectral velocity v0 and displacement u0 at its start, the
// displacement less u0 + v0 t. That is one rigid-body motion for the whole column (the column
// moves with the record at frequency 0), so the displacement's gradient stays the strain and
// the relative displacements stay those of the profile; taken depth by depth it would turn the
// column's small precursors (the hysteretic damping's response is not causal) into trends. For
// a record that ends at rest within the window these are its integrals from rest, a permanent
// displacement included; a record with a residual velocity (a baseline error) gets only its
// mean acceleration over the padded window removed. Strain and stress are kept as they come:
// a record that ends at rest has none of either at frequency 0, and they are the series whose
// peaks the iteration uses.
std::vector<DepthHistory> ColumnResponse::histories(std::span<const double> depths_m,
                                                    std::size_t samples) {
  require_record("histories");
  if (!propagated_) throw std::logic_error("ColumnResponse::histories before a propagation");
  if (samples > length_)
    throw std::invalid_argument("ColumnResponse::histories: " + std::to_string(samples) +
                                " samples of a transform of " + std::to_string(length_));
  std::vector<std::pair<Place, std::size_t>> places;  // with the depth's index
  for (std::size_t i = 0; i < depths_m.size(); ++i) {
    const double depth = depths_m[i];
    if (!(depth >= 0 && std::isfinite(depth)))
      throw std::invalid_argument("ColumnResponse::histories: the depth " + std::to_string(depth) +
                                  " m is not from 0 down");
    const Place place = place_of(depth, BedrockTop::in_last_layer);
    if (place.layer == layers_ && column_.bedrock.base == BaseKind::rigid)
      throw std::invalid_argument("ColumnResponse::histories: the depth " + std::to_string(depth) +
                                  " m is below the rigid base");
    places.push_back({place, i});
  }
  // In the order of the chain, which is walked once for all of them.
  // (Sorted with the depth's index as the tie-break, not stable_sort: clang refuses the
  // deprecated temporary buffer libstdc++ 12's takes.)
  std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) {
    return a.first.layer != b.first.layer ? a.first.layer < b.first.layer : a.second < b.second;
  });

  // Per bin: the motion per unit of the input motion, A + B over the input's, and A - B.
  std::vector<complex> input_inverse(bins_), motion(bins_), difference(bins_);
  std::vector<complex> strain_factor(bins_), modulus(bins_);
  for (std::size_t j = 0; j < bins_; ++j) input_inverse[j] = safe_inverse(input_motion_[j]);
  // Bin j of the velocity (m/s) and the displacement (m) of the motion `per_input` times the
  // input motion.
  const auto velocity_of = [&](std::size_t j, complex per_input) {
    return j == 0 ? complex(0) : input_[j] * per_input * complex(0, -gravity / omega_[j]);
  };
  const auto displacement_of = [&](std::size_t j, complex per_input) {
    return j == 0 ? complex(0) : input_[j] * per_input * (-gravity / (omega_[j] * omega_[j]));
  };
  const double v0 = series_of(1, [&](std::size_t j) { return velocity_of(j, 1.0); })[0];
  const double u0 = series_of(1, [&](std::size_t j) { return displacement_of(j, 1.0); })[0];

  std::vector<DepthHistory> histories(depths_m.size());
  // The waves of each depth's layer are used as the walk passes.
  strain_scratch_.resize(bins_);
  auto next = places.begin();
  walk_chain(
      0, layers_,
      [&](std::size_t m, const complex* up, const complex* down) {
        for (; next != places.end() && next->first.layer == m; ++next) {
          fill_layer_phase(m, next->first.distance);
          for (std::size_t j = 0; j < bins_; ++j) {
            const complex a = up[j] * half_[j], b = down[j] * half_inverse_[j];
            motion[j] = (a + b) * input_inverse[j];
            difference[j] = a - b;
          }
          // The strain du/dz = i omega s (A - B) (Schnabel et al. 1972), strain_scale_ holding
          // the omega and the input's displacement per unit motion; the stress G* times it, G* =
          // impedance / slowness the modulus of the chain's continuity of stress.
          fill_strain_factor(m, strain_factor);
          fill_modulus(m, modulus);
          DepthHistory& history = histories[next->second];
          history.depth_m = depths_m[next->second];
          history.acceleration_g =
              series_of(samples, [&](std::size_t j) { return input_[j] * motion[j]; });
          history.velocity_m_s =
              series_of(samples, [&](std::size_t j) { return velocity_of(j, motion[j]); });
          history.displacement_m =
              series_of(samples, [&](std::size_t j) { return displacement_of(j, motion[j]); });
          history.strain = series_of(samples, [&](std::size_t j) {
            return strain_factor[j] * difference[j] * strain_scale_[j];
          });
          history.stress_kpa = series_of(samples, [&](std::size_t j) {
            return modulus[j] * (strain_factor[j] * difference[j] * strain_scale_[j]);
          });
          for (std::size_t k = 0; k < samples; ++k) {
            history.velocity_m_s[k] -= v0;
            history.displacement_m[k] -= u0 + v0 * static_cast<double>(k) * dt_;
          }
        }
      },
      [&](std::size_t) { return strain_scratch_.data(); });
  return histories;
}

}  // namespace eqlin
