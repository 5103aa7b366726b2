#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace eqlin {

/// The transforms' plans kept from one run to the next on this machine: FFTW's planner spends
/// more on its first plans of a process than the analysis spends running them. The cache is
/// FFTW's record of its plans (real_transform.h), one file per FFTW version and processor
/// signature, so a home folder shared by unlike machines keeps one for each. It only saves the
/// search: the plans, and so every number, are those the planner makes without it. A cache
/// that cannot be read or written is passed over in silence.
class PlanCache {
 public:
  /// Offers the planner the record in `file`, if there is one, and adopts it on a thread of
  /// its own (a millisecond of the planner's set-up, while the run reads its input; a plan
  /// made before waits for it); none: nothing is read or written.
  explicit PlanCache(std::optional<std::filesystem::path> file);
  /// Waits for the adoption, then save().
  ~PlanCache();
  PlanCache(const PlanCache&) = delete;
  PlanCache& operator=(const PlanCache&) = delete;

  /// Writes the planner's record back where this run planned something new: to a file beside
  /// the cache, then renamed over it, so runs that end together leave one whole record.
  void save();

 private:
  std::optional<std::filesystem::path> file_;
  std::string adopted_;
  std::thread adopting_;  // the record adopted while the run reads its input
};

/// The cache file for this machine, "fftw-plans-SIGNATURE.txt" in the folder
/// `EQLIN_PLAN_CACHE` where that is set ("" or "off": no cache), else in $XDG_CACHE_HOME/eqlin,
/// else in $HOME/.cache/eqlin; none where neither is set.
std::optional<std::filesystem::path> default_plan_cache_file();

}  // namespace eqlin
