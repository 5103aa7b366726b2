#include "eqlin/real_transform.h"

#include <fftw3.h>

#include <mutex>
#include <new>

namespace eqlin {

namespace {
std::mutex planner_lock;
}

RealTransform::RealTransform(std::size_t length, Directions directions) : length_(length) {
  samples_ = fftw_alloc_real(length);
  spectrum_ = fftw_alloc_complex(length / 2 + 1);
  if (!samples_ || !spectrum_) throw std::bad_alloc();
  const std::lock_guard lock(planner_lock);
  const int n = static_cast<int>(length);
  forward_plan_ = directions == Directions::inverse_only
                      ? nullptr
                      : fftw_plan_dft_r2c_1d(n, samples_, spectrum_, FFTW_ESTIMATE);
  inverse_plan_ = directions == Directions::forward_only
                      ? nullptr
                      : fftw_plan_dft_c2r_1d(n, spectrum_, samples_, FFTW_ESTIMATE);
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

}  // namespace eqlin
