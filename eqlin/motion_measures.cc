#include "eqlin/motion_measures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

#include "eqlin/processor_loan.h"
#include "eqlin/real_transform.h"
#include "eqlin/time/band_limited.h"
#include "records/gravity.h"

namespace eqlin {

namespace {

// A number as a message shows it: %g keeps small and large values readable.
std::string shown(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

void require_interval(const char* function, double dt) {
  if (!(dt > 0 && std::isfinite(dt)))
    throw std::invalid_argument(std::string(function) +
                                ": an interval that is not a positive number: " + shown(dt));
}

}  // namespace

std::vector<double> arias_history_m_s(std::span<const double> acceleration_g, double dt) {
  require_interval("arias_history_m_s", dt);
  // With a in g, pi / (2 g) * (g a)^2 = (pi g / 2) a^2 (Arias 1970); the trapezoidal rule
  // adds dt (a0^2 + a1^2) / 2 a step.
  const double factor = std::numbers::pi * records::standard_gravity / 2 * dt / 2;
  std::vector<double> history(acceleration_g.size(), 0.0);
  double sum = 0;
  for (std::size_t k = 1; k < acceleration_g.size(); ++k) {
    const double a0 = acceleration_g[k - 1], a1 = acceleration_g[k];
    sum += a0 * a0 + a1 * a1;
    history[k] = factor * sum;
  }
  return history;
}

std::vector<double> husid_curve(std::span<const double> acceleration_g, double dt) {
  std::vector<double> curve = arias_history_m_s(acceleration_g, dt);
  const double total = curve.empty() ? 0.0 : curve.back();
  if (total > 0)
    for (double& value : curve) value /= total;
  return curve;
}

double time_to_fraction(std::span<const double> history, double dt, double fraction) {
  if (history.empty() || history.back() == 0) return 0;
  // A record that is not finite has no instants to give.
  if (!std::isfinite(history.back())) return std::numeric_limits<double>::quiet_NaN();
  const double target = fraction * history.back();
  const auto reached = std::lower_bound(history.begin(), history.end(), target);
  const auto k = static_cast<std::size_t>(reached - history.begin());
  if (k == 0) return 0;
  const double before = history[k - 1], after = history[k];
  return dt * (static_cast<double>(k - 1) + (target - before) / (after - before));
}

IntensityMeasures intensity_measures(std::span<const double> acceleration_g, double dt) {
  require_interval("intensity_measures", dt);
  const std::vector<double> history = arias_history_m_s(acceleration_g, dt);
  if (history.empty() || history.back() == 0) return {0, 0, 0};
  // Trifunac & Brady (1975)'s 5-95 % and the 5-75 % of Bommer & Martinez-Pereira (1999).
  const double start = time_to_fraction(history, dt, 0.05);
  return {history.back(), time_to_fraction(history, dt, 0.75) - start,
          time_to_fraction(history, dt, 0.95) - start};
}

std::size_t fourier_length(std::size_t samples) {
  return 2 * time::smooth_length(std::max<std::size_t>(1, samples / 2 + samples % 2));
}

FourierAmplitudes fourier_amplitudes(std::span<const double> acceleration_g, double dt,
                                     std::size_t length) {
  require_interval("fourier_amplitudes", dt);
  if (length < std::max<std::size_t>(acceleration_g.size(), 2))
    throw std::invalid_argument("fourier_amplitudes: a length of " + std::to_string(length) +
                                " for a record of " + std::to_string(acceleration_g.size()) +
                                " samples");
  RealTransform transform(length, RealTransform::Directions::forward_only);
  std::fill(transform.samples().begin(), transform.samples().end(), 0.0);
  std::copy(acceleration_g.begin(), acceleration_g.end(), transform.samples().begin());
  transform.forward();
  FourierAmplitudes result;
  result.frequency_step_hz = 1 / (static_cast<double>(length) * dt);
  result.amplitude_g_s.reserve(transform.spectrum().size());
  for (const std::complex<double>& bin : transform.spectrum())
    result.amplitude_g_s.push_back(std::abs(bin) * dt);
  return result;
}

namespace {

// Spectra longer than this are smoothed exactly at the anchors, not at every bin (below).
constexpr std::size_t long_spectrum_bins = 4097;
constexpr double anchors_per_decade = 2000;

// Eight partial sums, so that the loops vectorise without reordering a single sum.
__attribute__((target_clones("avx2", "default"))) double sum_of(const double* values,
                                                                std::size_t count) {
  double partial[8] = {};
  std::size_t k = 0;
  for (; k + 8 <= count; k += 8)
    for (std::size_t j = 0; j < 8; ++j) partial[j] += values[k + j];
  double sum = 0;
  for (double p : partial) sum += p;
  for (; k < count; ++k) sum += values[k];
  return sum;
}

__attribute__((target_clones("avx2", "default"))) double weighted_sum(
    const double* __restrict weights, const double* __restrict values, std::size_t count) {
  double partial[8] = {};
  std::size_t k = 0;
  for (; k + 8 <= count; k += 8)
    for (std::size_t j = 0; j < 8; ++j) partial[j] += weights[k + j] * values[k + j];
  double sum = 0;
  for (double p : partial) sum += p;
  for (; k < count; ++k) sum += weights[k] * values[k];
  return sum;
}

// Konno & Ohmachi (1998)'s window W = [sin(x) / x]^4, x = b log10(f / fc), at the bins
// first .. first + count - 1 for the centre of log10 `log_centre`, none of them the centre.
// sin(x) comes from the bins' sin and cos of b log10 f by the difference formula, so the
// O(bins^2) work of a smoothing at every bin takes no sine.
__attribute__((target_clones("avx2", "default"))) void window_weights(
    const double* __restrict log_frequency, const double* __restrict sin_bins,
    const double* __restrict cos_bins, std::size_t count, double b, double log_centre,
    double sin_centre, double cos_centre, double* __restrict weights) {
  for (std::size_t k = 0; k < count; ++k) {
    const double x = b * (log_frequency[k] - log_centre);
    const double ratio = (sin_bins[k] * cos_centre - cos_bins[k] * sin_centre) / x;
    const double square = ratio * ratio;
    weights[k] = square * square;
  }
}

}  // namespace

std::vector<std::vector<double>> smoothed_konno_ohmachi(std::span<const FourierAmplitudes> spectra,
                                                        double b) {
  if (!(b > 0 && std::isfinite(b)))
    throw std::invalid_argument(
        "smoothed_konno_ohmachi: a bandwidth that is not a positive number: " + shown(b));
  if (spectra.empty()) return {};
  const double step = spectra.front().frequency_step_hz;
  const std::size_t bins = spectra.front().amplitude_g_s.size();
  for (const FourierAmplitudes& spectrum : spectra)
    if (spectrum.frequency_step_hz != step || spectrum.amplitude_g_s.size() != bins)
      throw std::invalid_argument(
          "smoothed_konno_ohmachi: spectra of different frequencies smoothed together");
  // 0 Hz has no place on a logarithmic axis: its amplitude stays as it is.
  std::vector<std::vector<double>> smoothed;
  for (const FourierAmplitudes& spectrum : spectra) smoothed.push_back(spectrum.amplitude_g_s);
  if (bins < 2) return smoothed;

  const std::size_t last = bins - 1;
  std::vector<double> log_frequency(bins, 0.0), sin_bins(bins, 0.0), cos_bins(bins, 0.0);
  for (std::size_t k = 1; k <= last; ++k) {
    log_frequency[k] = std::log10(static_cast<double>(k) * step);
    sin_bins[k] = std::sin(b * log_frequency[k]);
    cos_bins[k] = std::cos(b * log_frequency[k]);
  }
  // The window is below 1e-6 beyond |x| = 10 pi, as konno_ohmachi.h leaves it out, with the
  // window's ends found the same way.
  constexpr double reach = 10 * std::numbers::pi;
  const double span_factor = std::pow(10.0, reach / b);
  const auto bound = [&](double bin) {
    return bin >= 0 ? static_cast<std::size_t>(std::min(bin, static_cast<double>(last + 1))) : 0;
  };
  // A window's weights for each thread smoothing (the centres are shared out among the
  // processors lent, each centre's sums its own).
  constexpr std::size_t centres_per_piece = 64;
  Loan loan = ProcessorLoan::process().borrow((bins + centres_per_piece - 1) / centres_per_piece);
  std::vector<std::vector<double>> weights_of(loan.participants(), std::vector<double>(bins));
  // The smoothed amplitudes at the frequency 10^log_centre into `into` (one per spectrum): the
  // window over the bins within its reach, the bin `centre` (if any) of weight 1.
  const auto smooth_at = [&](double log_centre, std::size_t centre, std::vector<double>& weights,
                             auto&& into) {
    const double fc = std::pow(10.0, log_centre);
    const double sin_centre = std::sin(b * log_centre), cos_centre = std::cos(b * log_centre);
    const std::size_t near = std::min(last, std::max<std::size_t>(1, bound(std::round(fc / step))));
    // The nearest bin always within, whatever rounding does to a very narrow window.
    const std::size_t first =
        std::min(near, std::max<std::size_t>(1, bound(std::ceil(fc / span_factor / step))));
    const std::size_t end =
        std::max(near, std::min(last, bound(std::floor(fc * span_factor / step)))) + 1;
    const std::size_t count = end - first;
    const auto side = [&](std::size_t from, std::size_t to) {
      window_weights(log_frequency.data() + from, sin_bins.data() + from, cos_bins.data() + from,
                     to - from, b, log_centre, sin_centre, cos_centre,
                     weights.data() + (from - first));
    };
    if (centre) {
      // Either side of the centre, where W = 1; the nearest other bin lies at |x| of at least
      // b log10(1 + 1 / c), far from 0 at any length a record may have.
      side(first, centre);
      weights[centre - first] = 1;
      side(centre + 1, end);
    } else {
      side(first, end);
      // Between the bins the window is W(x) with x never 0 but for a centre on a bin.
      for (std::size_t k = first; k < end; ++k)
        if (std::abs(b * (log_frequency[k] - log_centre)) < 1e-6) weights[k - first] = 1;
    }
    const double total = sum_of(weights.data(), count);
    for (std::size_t s = 0; s < spectra.size(); ++s)
      into(s, weighted_sum(weights.data(), spectra[s].amplitude_g_s.data() + first, count) / total);
  };

  // Up to long_spectrum_bins every bin is a centre (work of bins^2 / 2 at most). Beyond, the
  // bins above the one whose neighbour lies closer than the anchors' spacing take the smoothed
  // spectrum interpolated between anchors log-spaced in frequency: as a function of log f the
  // smoothed spectrum is a sum of windows whose Fourier transform ends at 4 b rad a decade
  // ([sin x / x]^4 is band-limited in x), so four-point Lagrange interpolation at
  // anchors_per_decade errs by about (4 b h)^4 / 384 relative, 7e-9 for b = 20.
  const std::size_t exact_end =
      bins <= long_spectrum_bins
          ? last + 1
          : std::min(last + 1, static_cast<std::size_t>(
                                   std::ceil(1 / (std::pow(10.0, 1 / anchors_per_decade) - 1))));
  const auto in_pieces = [&](std::size_t begin, std::size_t end, auto&& smooth) {
    loan.run((end - begin + centres_per_piece - 1) / centres_per_piece,
             [&](std::size_t piece, unsigned participant) {
               const std::size_t first = begin + piece * centres_per_piece;
               for (std::size_t k = first; k < std::min(end, first + centres_per_piece); ++k)
                 smooth(k, weights_of[participant]);
             });
  };
  in_pieces(1, exact_end, [&](std::size_t c, std::vector<double>& weights) {
    smooth_at(log_frequency[c], c, weights,
              [&](std::size_t s, double value) { smoothed[s][c] = value; });
  });
  if (exact_end > last) return smoothed;

  const double h = 1 / anchors_per_decade;
  const double u0 = log_frequency[exact_end] - 2 * h;
  const auto anchors = static_cast<std::size_t>(std::ceil((log_frequency[last] - u0) / h)) + 3;
  std::vector<std::vector<double>> at_anchor(spectra.size(), std::vector<double>(anchors));
  in_pieces(0, anchors, [&](std::size_t j, std::vector<double>& weights) {
    smooth_at(u0 + static_cast<double>(j) * h, 0, weights,
              [&](std::size_t s, double value) { at_anchor[s][j] = value; });
  });
  for (std::size_t c = exact_end; c <= last; ++c) {
    const double t = (log_frequency[c] - u0) / h;
    const auto j = std::min(anchors - 3, std::max<std::size_t>(1, static_cast<std::size_t>(t)));
    const double x = t - static_cast<double>(j);  // in [0, 1) between anchors j and j + 1
    const double w[4] = {-x * (x - 1) * (x - 2) / 6, (x + 1) * (x - 1) * (x - 2) / 2,
                         -(x + 1) * x * (x - 2) / 2, (x + 1) * x * (x - 1) / 6};
    for (std::size_t s = 0; s < spectra.size(); ++s)
      smoothed[s][c] = w[0] * at_anchor[s][j - 1] + w[1] * at_anchor[s][j] +
                       w[2] * at_anchor[s][j + 1] + w[3] * at_anchor[s][j + 2];
  }
  return smoothed;
}

std::vector<double> smoothed_konno_ohmachi(const FourierAmplitudes& spectrum, double b) {
  return std::move(smoothed_konno_ohmachi(std::span(&spectrum, 1), b).front());
}

}  // namespace eqlin
