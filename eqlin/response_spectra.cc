#include "eqlin/response_spectra.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>
#include <string>

#include "eqlin/processor_loan.h"
#include "eqlin/time/band_limited.h"
#include "records/oscillator.h"

namespace eqlin {

namespace {

// A number as a message shows it: %g keeps small and large values readable.
std::string shown(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

constexpr std::array<double, 21> design = {0.01, 0.02, 0.03, 0.05, 0.075, 0.1,  0.15,
                                           0.2,  0.25, 0.3,  0.4,  0.5,   0.75, 1,
                                           1.5,  2,    3,    4,    5,     7.5,  10};

// The fine steps over the fastest period the oscillators follow. With 20, the straight lines
// between fine samples keep a sine's amplitude within 1 - sinc^2(1/20) (0.8 %) even at the
// record's Nyquist frequency, where anti-alias filters leave little, and the peak taken at
// them lies within 1 - cos(pi/20) (1.2 %) at worst; measured, within 0.4 % of analytic
// broadband motions and 0.15 % of El Centro's converged spectrum (README).
constexpr double steps_per_fastest_period = 20;

void require_valid(const char* function, double dt, std::span<const double> periods,
                   std::span<const double> dampings) {
  const auto fail = [function](const std::string& what, double value) {
    throw std::invalid_argument(std::string(function) + ": " + what + " " + shown(value));
  };
  if (!(dt > 0 && std::isfinite(dt))) fail("an interval that is not a positive number:", dt);
  for (double period : periods)
    if (!(period > 0 && std::isfinite(period)))
      fail("a period that is not a positive number:", period);
  for (double damping : dampings)
    if (!(damping >= 0 && damping < 1)) fail("a damping outside [0, 1):", damping);
}

// The oscillators of a lent processor's share: fewer than this many to a share would leave
// the oscillators' recurrences waiting on one another (each step depends on the one before).
constexpr std::size_t oscillators_per_share = 16;

// omega^2 times the peaks of each damping's oscillators on each of `records` (every `step` s):
// result[r][d][p]. The oscillators of a record are shared out among the processors lent, each
// share in one pass over the record; the products formed as the results have always been.
std::vector<PsaTable> accelerations_of_peaks(std::span<const std::span<const double>> records,
                                             double step, std::span<const double> periods,
                                             std::span<const double> dampings) {
  const std::size_t count = periods.size();
  std::vector<double> bank_periods, bank_zetas;
  for (double damping : dampings) {
    bank_periods.insert(bank_periods.end(), periods.begin(), periods.end());
    bank_zetas.insert(bank_zetas.end(), count, damping);
  }
  const std::size_t bank = bank_periods.size();
  Loan loan = ProcessorLoan::process().borrow(
      records.size() * std::max<std::size_t>(1, bank / oscillators_per_share));
  // Each record's bank in as many shares as there are threads for it, at least one.
  const std::size_t shares = std::max<std::size_t>(
      1, std::min(bank / oscillators_per_share,
                  (loan.participants() + records.size() - 1) / records.size()));
  std::vector<std::vector<double>> peaks(records.size(), std::vector<double>(bank));
  loan.run(records.size() * shares, [&](std::size_t piece, unsigned) {
    const std::size_t r = piece / shares, share = piece % shares;
    const std::size_t begin = bank * share / shares, end = bank * (share + 1) / shares;
    records::peak_displacements_of_oscillators(records[r], step,
                                               std::span(bank_periods).subspan(begin, end - begin),
                                               std::span(bank_zetas).subspan(begin, end - begin),
                                               std::span(peaks[r]).subspan(begin, end - begin));
  });
  std::vector<PsaTable> psa(records.size(), PsaTable(dampings.size(), std::vector<double>(count)));
  for (std::size_t r = 0; r < records.size(); ++r)
    for (std::size_t d = 0; d < dampings.size(); ++d)
      for (std::size_t p = 0; p < count; ++p) {
        const double omega = 2 * std::numbers::pi / periods[p];
        psa[r][d][p] = peaks[r][d * count + p] * (omega * omega);
      }
  return psa;
}

PsaTable accelerations_of_peaks(std::span<const double> record, double step,
                                std::span<const double> periods, std::span<const double> dampings) {
  return std::move(accelerations_of_peaks(std::span(&record, 1), step, periods, dampings).front());
}

}  // namespace

std::span<const double> design_periods() {
  return design;
}

std::vector<double> default_spectrum_periods() {
  constexpr int count = 100;
  std::vector<double> periods(count);
  for (int k = 0; k < count; ++k) periods[k] = 0.01 * std::pow(10.0, 3.0 * k / (count - 1));
  periods.reserve(count + design.size());  // no reallocation below: the end stays valid
  const auto log_spaced_end = periods.begin() + count;
  for (double period : design) {
    const auto same = [&](double other) { return std::abs(other - period) <= 1e-9 * period; };
    if (std::none_of(periods.begin(), log_spaced_end, same)) periods.push_back(period);
  }
  std::sort(periods.begin(), periods.end());
  return periods;
}

std::size_t band_limited_factor(double dt, double shortest_period) {
  // Above the Nyquist frequency the record holds nothing, so no oscillator's response moves
  // faster than the longer of its own period and two intervals.
  const double fastest_period = std::max(shortest_period, 2 * dt);
  const double factor = std::ceil(steps_per_fastest_period * dt / fastest_period * (1 - 1e-9));
  return static_cast<std::size_t>(std::max(1.0, factor));
}

PsaTable band_limited_accelerations(std::span<const double> acceleration, double dt,
                                    std::size_t factor, std::span<const double> periods,
                                    std::span<const double> dampings) {
  require_valid("band_limited_accelerations", dt, periods, dampings);
  if (factor < 1) throw std::invalid_argument("band_limited_accelerations: a factor of 0");
  if (factor == 1 || acceleration.size() < 2)
    return accelerations_of_peaks(acceleration, dt, periods, dampings);
  const std::vector<double> fine = time::resample_band_limited(acceleration, dt, factor);
  return accelerations_of_peaks(fine, dt / static_cast<double>(factor), periods, dampings);
}

std::vector<PsaTable> pseudo_spectral_accelerations(
    std::span<const std::span<const double>> records, double dt, std::span<const double> periods,
    std::span<const double> dampings, SpectrumInterpolation how) {
  require_valid("pseudo_spectral_accelerations", dt, periods, dampings);
  const std::size_t factor =
      how == SpectrumInterpolation::piecewise_linear || periods.empty()
          ? 1
          : band_limited_factor(dt, *std::min_element(periods.begin(), periods.end()));
  if (factor == 1) return accelerations_of_peaks(records, dt, periods, dampings);
  // One resampled record serves every period and damping: the samples' band-limited
  // interpolation (Shannon 1949), through the zero-padded discrete Fourier transform.
  std::vector<std::vector<double>> fine(records.size());
  ProcessorLoan::process().borrow(records.size()).run(records.size(), [&](std::size_t r, unsigned) {
    fine[r] = time::resample_band_limited(records[r], dt, factor);
  });
  const std::vector<std::span<const double>> fine_records(fine.begin(), fine.end());
  return accelerations_of_peaks(fine_records, dt / static_cast<double>(factor), periods, dampings);
}

PsaTable pseudo_spectral_accelerations(std::span<const double> acceleration, double dt,
                                       std::span<const double> periods,
                                       std::span<const double> dampings,
                                       SpectrumInterpolation how) {
  return std::move(
      pseudo_spectral_accelerations(std::span(&acceleration, 1), dt, periods, dampings, how)
          .front());
}

}  // namespace eqlin
