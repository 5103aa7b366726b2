#include "eqlin/real_transform.h"

#include <fftw3.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

namespace eqlin {

namespace {

std::mutex planner_lock;
// Whether a plan was made that the planner's record did not hold: only then has the record
// anything new to keep.
bool planned_anew = false;

template <class Plan>
fftw_plan plan_with_record(Plan&& plan) {
  if (fftw_plan known = plan(FFTW_ESTIMATE | FFTW_WISDOM_ONLY)) return known;
  planned_anew = true;
  return plan(FFTW_ESTIMATE);
}

}  // namespace

RealTransform::RealTransform(std::size_t length, Directions directions) : length_(length) {
  samples_ = fftw_alloc_real(length);
  spectrum_ = fftw_alloc_complex(length / 2 + 1);
  if (!samples_ || !spectrum_) throw std::bad_alloc();
  const std::lock_guard lock(planner_lock);
  const int n = static_cast<int>(length);
  forward_plan_ =
      directions == Directions::inverse_only ? nullptr : plan_with_record([&](unsigned flags) {
        return fftw_plan_dft_r2c_1d(n, samples_, spectrum_, flags);
      });
  inverse_plan_ =
      directions == Directions::forward_only ? nullptr : plan_with_record([&](unsigned flags) {
        return fftw_plan_dft_c2r_1d(n, spectrum_, samples_, flags);
      });
  if ((!forward_plan_ && directions != Directions::inverse_only) ||
      (!inverse_plan_ && directions != Directions::forward_only))
    throw std::bad_alloc();
}

RealTransform::~RealTransform() {
  {
    const std::lock_guard lock(planner_lock);
    if (forward_plan_) fftw_destroy_plan(static_cast<fftw_plan>(forward_plan_));
    if (inverse_plan_) fftw_destroy_plan(static_cast<fftw_plan>(inverse_plan_));
  }
  fftw_free(samples_);
  fftw_free(spectrum_);
}

void RealTransform::forward() {
  fftw_execute(static_cast<fftw_plan>(forward_plan_));
}
void RealTransform::inverse() {
  fftw_execute(static_cast<fftw_plan>(inverse_plan_));
}

bool planned_beyond_wisdom() {
  const std::lock_guard lock(planner_lock);
  return planned_anew;
}

std::string planner_wisdom() {
  const std::lock_guard lock(planner_lock);
  const std::unique_ptr<char, decltype(&std::free)> text(fftw_export_wisdom_to_string(),
                                                         &std::free);
  return text ? std::string(text.get()) : std::string();
}

std::string_view planner_version() {
  return fftw_version;
}

bool adopt_planner_wisdom(std::string_view wisdom) {
  const std::string text(wisdom);  // FFTW reads a C string
  const std::lock_guard lock(planner_lock);
  if (fftw_import_wisdom_from_string(text.c_str())) return true;
  fftw_forget_wisdom();
  return false;
}

}  // namespace eqlin
