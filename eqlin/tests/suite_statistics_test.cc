#include "eqlin/suite_statistics.h"

#include <cmath>

#include <gtest/gtest.h>

namespace eqlin {
namespace {

// Surface spectra of 1, e and e^2 at one period over inputs of 1: their logarithms 0, 1 and 2
// have the mean 1 and, with n - 1, the standard deviation 1 (with n it would be 0.816); the
// geometric mean e is not the arithmetic one, 3.70.
TEST(SuiteStatistics, GeometricMeansAndTheSampleDeviationOfTheLogarithms) {
  const double e = std::exp(1.0);
  std::vector<MotionResult> motions(3);
  const double surface[] = {1.0, e, e * e};
  for (std::size_t k = 0; k < 3; ++k) {
    motions[k].spectra = {{0.1, 1.0}, {0.05}, {{1.0, 2.0}}, {{surface[k], 4.0}}};
  }
  const std::vector<const MotionResult*> results{&motions[0], &motions[1], &motions[2]};
  const std::vector<SuiteRow> rows = suite_statistics(results);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].period_s, 0.1);
  EXPECT_NEAR(rows[0].median_surface_psa_g, e, 1e-14);
  EXPECT_NEAR(rows[0].log_std, 1.0, 1e-14);
  EXPECT_NEAR(rows[0].median_ratio, e, 1e-14);
  // The same spectrum from every motion: no dispersion, the ratio its own.
  EXPECT_NEAR(rows[1].median_surface_psa_g, 4.0, 1e-14);
  EXPECT_EQ(rows[1].log_std, 0.0);
  EXPECT_NEAR(rows[1].median_ratio, 2.0, 1e-14);
}

}  // namespace
}  // namespace eqlin
