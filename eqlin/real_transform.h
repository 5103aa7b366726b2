#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace eqlin {

/// A real discrete Fourier transform of one length and its inverse, planned once (FFTW) and run
/// as often as needed on its own buffers. Plans are made under a lock, since FFTW's planner is
/// not thread-safe; running them is.
class RealTransform {
 public:
  /// The transforms planned: a plan costs more than running it once, so a transform run one
  /// way plans only that way.
  enum class Directions { both, forward_only, inverse_only };

  explicit RealTransform(std::size_t length, Directions directions = Directions::both);
  ~RealTransform();
  RealTransform(const RealTransform&) = delete;
  RealTransform& operator=(const RealTransform&) = delete;

  std::size_t length() const { return length_; }
  std::span<double> samples() { return {samples_, length_}; }
  /// Bins 0 .. length / 2.
  std::span<std::complex<double>> spectrum() {
    return {reinterpret_cast<std::complex<double>*>(spectrum_), length_ / 2 + 1};
  }

  /// spectrum = sum_k samples[k] exp(-2 pi i j k / length). Not for an inverse_only transform.
  void forward();
  /// samples = sum_j spectrum[j] exp(+2 pi i j k / length) over both halves, unscaled; the
  /// imaginary parts of bins 0 and length / 2 count as 0, as in a real series. spectrum is
  /// overwritten. Not for a forward_only transform.
  void inverse();

  struct Plan;

 private:
  std::size_t length_;
  double* samples_;
  double (*spectrum_)[2];
  std::shared_ptr<Plan> forward_plan_, inverse_plan_;
};

/// The planner's record of the plans made so far in this process ("wisdom", FFTW's text
/// form). A process that adopts the record of an earlier one on the same machine plans the
/// same transforms without searching again: the same plans, so the same numbers.
std::string planner_wisdom();

/// Whether this process has planned a transform its record did not hold.
bool planned_beyond_wisdom();

/// The FFTW library's version and build, as it names itself: its records are its own.
std::string_view planner_version();

/// Offers an earlier process's record, added to the planner's at the first plan. Where it is
/// not one whole record the planner forgets every record, the half-read one too, and plans
/// afresh.
void offer_planner_wisdom(std::string wisdom);

/// Adopts the offered record now (nothing where none is offered).
void adopt_offered_wisdom();

}  // namespace eqlin
