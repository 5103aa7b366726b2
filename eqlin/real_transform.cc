#include "eqlin/real_transform.h"

#include <fftw3.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace eqlin {

namespace {

std::mutex planner_lock;
// Whether a plan was made that the planner's record did not hold: only then has the record
// anything new to keep.
bool planned_anew = false;

// A record offered by an earlier run, adopted at the first plan: reading it costs a millisecond
// (the planner's set-up), which a run that plans nothing need not pay.
std::optional<std::string> offered_wisdom;

// Under planner_lock.
void adopt_offered_wisdom_locked() {
  if (!offered_wisdom) return;
  if (!fftw_import_wisdom_from_string(offered_wisdom->c_str())) fftw_forget_wisdom();
  offered_wisdom.reset();
}

template <class Plan>
fftw_plan plan_with_record(Plan&& plan) {
  adopt_offered_wisdom_locked();
  if (fftw_plan known = plan(FFTW_ESTIMATE | FFTW_WISDOM_ONLY)) return known;
  planned_anew = true;
  return plan(FFTW_ESTIMATE);
}

}  // namespace

// A plan shared by the transforms of its length, each running it on its own arrays (FFTW's
// new-array execution: the same plan, so the same numbers). It is destroyed, under the lock,
// when the last of them and the kept plans let it go.
struct RealTransform::Plan {
  fftw_plan plan;
  explicit Plan(fftw_plan made) : plan(made) {}
  ~Plan() {
    const std::lock_guard lock(planner_lock);
    fftw_destroy_plan(plan);
  }
  Plan(const Plan&) = delete;
  Plan& operator=(const Plan&) = delete;
};

namespace {

// The plans of the lengths used last, kept for the next transforms of those lengths: a new
// plan of a length the record holds is quick, but its twiddle factors are computed anew unless
// a plan that holds them lives (0.8 ms for the 45000 points of a resampled record).
constexpr std::size_t kept_lengths = 16;
struct KeptPlans {
  std::shared_ptr<RealTransform::Plan> forward, inverse;
  std::uint64_t last_use = 0;
};
std::map<std::size_t, KeptPlans> kept_plans;  // by length, under planner_lock
std::uint64_t plan_uses = 0;

}  // namespace

RealTransform::RealTransform(std::size_t length, Directions directions) : length_(length) {
  samples_ = fftw_alloc_real(length);
  spectrum_ = fftw_alloc_complex(length / 2 + 1);
  if (!samples_ || !spectrum_) {
    fftw_free(samples_);
    fftw_free(spectrum_);
    throw std::bad_alloc();
  }
  std::vector<KeptPlans> let_go;  // destroyed after the lock is released: they take it
  const std::lock_guard lock(planner_lock);
  const int n = static_cast<int>(length);
  KeptPlans& kept = kept_plans[length];
  kept.last_use = ++plan_uses;
  const auto plan = [&](std::shared_ptr<Plan>& into, auto&& make) {
    if (into) return;
    fftw_plan made = plan_with_record(make);
    if (!made) throw std::bad_alloc();
    into = std::make_shared<Plan>(made);
  };
  try {
    if (directions != Directions::inverse_only)
      plan(kept.forward,
           [&](unsigned flags) { return fftw_plan_dft_r2c_1d(n, samples_, spectrum_, flags); });
    if (directions != Directions::forward_only)
      plan(kept.inverse,
           [&](unsigned flags) { return fftw_plan_dft_c2r_1d(n, spectrum_, samples_, flags); });
  } catch (...) {
    fftw_free(samples_);
    fftw_free(spectrum_);
    throw;
  }
  if (directions != Directions::inverse_only) forward_plan_ = kept.forward;
  if (directions != Directions::forward_only) inverse_plan_ = kept.inverse;
  while (kept_plans.size() > kept_lengths) {
    auto oldest = kept_plans.begin();
    for (auto it = kept_plans.begin(); it != kept_plans.end(); ++it)
      if (it->second.last_use < oldest->second.last_use) oldest = it;
    let_go.push_back(std::move(oldest->second));
    kept_plans.erase(oldest);
  }
}

RealTransform::~RealTransform() {
  fftw_free(samples_);
  fftw_free(spectrum_);
}

void RealTransform::forward() {
  fftw_execute_dft_r2c(forward_plan_->plan, samples_, spectrum_);
}
void RealTransform::inverse() {
  fftw_execute_dft_c2r(inverse_plan_->plan, spectrum_, samples_);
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

void offer_planner_wisdom(std::string wisdom) {
  const std::lock_guard lock(planner_lock);
  offered_wisdom = std::move(wisdom);
}

void adopt_offered_wisdom() {
  const std::lock_guard lock(planner_lock);
  adopt_offered_wisdom_locked();
}

}  // namespace eqlin
