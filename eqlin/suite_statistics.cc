#include "eqlin/suite_statistics.h"

#include <cmath>

namespace eqlin {

std::vector<SuiteRow> suite_statistics(const std::vector<const MotionResult*>& results,
                                       std::size_t damping) {
  std::vector<SuiteRow> rows;
  const std::size_t periods = results.front()->spectra.periods_s.size();
  const auto surface = [damping](const MotionResult* r, std::size_t p) {
    return r->spectra.surface_psa_g[damping][p];
  };
  const auto input = [damping](const MotionResult* r, std::size_t p) {
    return r->spectra.input_psa_g[damping][p];
  };
  const double count = static_cast<double>(results.size());
  for (std::size_t p = 0; p < periods; ++p) {
    double sum = 0, sum_ratio = 0;
    for (const MotionResult* r : results) {
      sum += std::log(surface(r, p));
      sum_ratio += std::log(surface(r, p) / input(r, p));
    }
    const double mean = sum / count;
    double squares = 0;
    for (const MotionResult* r : results) squares += std::pow(std::log(surface(r, p)) - mean, 2);
    rows.push_back({results.front()->spectra.periods_s[p], std::exp(mean),
                    std::sqrt(squares / (count - 1)), std::exp(sum_ratio / count)});
  }
  return rows;
}

}  // namespace eqlin
