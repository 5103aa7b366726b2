#include "eqlin/suite_statistics.h"

#include <cmath>

namespace eqlin {

std::vector<SuiteRow> suite_statistics(const std::vector<const MotionResult*>& results) {
  std::vector<SuiteRow> rows;
  const std::size_t periods = results.front()->spectra.size();
  const double count = static_cast<double>(results.size());
  for (std::size_t p = 0; p < periods; ++p) {
    double sum = 0, sum_ratio = 0;
    for (const MotionResult* r : results) {
      sum += std::log(r->spectra[p].surface_psa_g);
      sum_ratio += std::log(r->spectra[p].surface_psa_g / r->spectra[p].input_psa_g);
    }
    const double mean = sum / count;
    double squares = 0;
    for (const MotionResult* r : results)
      squares += std::pow(std::log(r->spectra[p].surface_psa_g) - mean, 2);
    rows.push_back({results.front()->spectra[p].period_s, std::exp(mean),
                    std::sqrt(squares / (count - 1)), std::exp(sum_ratio / count)});
  }
  return rows;
}

}  // namespace eqlin
