/*
 * Checks the MKZ and MRDF fits by round trip: tables of G/Gmax or of damping are computed from
 * chosen parameters at a shared set of strains, and the fit must return those parameters with
 * almost no misfit. Where the table is not of the fitted form, or leaves a coefficient
 * undetermined, the tests judge the misfit instead. Input that cannot be fitted must throw
 * FitError, and part of the message is matched so that a case cannot pass by failing for another
 * reason.
 */
#include "eqlin/soil/backbone_fit.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace eqlin::soil {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

constexpr double gmax = 80000;  // kPa

// 16 strains from 1e-6 to 1e-1, three a decade.
std::vector<double> table_strains() {
  std::vector<double> strain;
  // The divisor is 3.0 because integer division would give every strain three times.
  for (int k = 0; k <= 15; ++k) strain.push_back(1e-6 * std::pow(10.0, k / 3.0));
  return strain;
}

// G/Gmax of an MKZ curve with beta 1, so the ratio is 0.5 at g = gr whatever s is.
std::vector<double> mkz_ratios(const std::vector<double>& strain, double gr, double s) {
  std::vector<double> ratio;
  for (double g : strain) ratio.push_back(1 / (1 + std::pow(g / gr, s)));
  return ratio;
}

TEST(FitMkz, RecoversTheCurveTheTableCameFrom) {
  const std::vector<double> strain = table_strains();
  for (const auto& [gr, s] : {std::pair{1e-4, 1.0}, {5e-4, 0.8}, {2e-3, 0.55}, {3e-4, 0.97}}) {
    const MkzFit fit = fit_mkz(strain, mkz_ratios(strain, gr, s));
    // Both tolerances are relative, as gr runs from 1e-4 to 2e-3.
    EXPECT_NEAR(fit.reference_strain, gr, 1e-6 * gr) << gr << " " << s;
    EXPECT_NEAR(fit.curvature, s, 1e-6 * s) << gr << " " << s;
    EXPECT_LT(fit.worst_misfit, 1e-12) << gr << " " << s;
  }
}

// A table steeper than the hyperbola (s = 1.4) gets curvature 1 and the reference strain that
// is best for it: moving it either way raises the squared misfit; and the misfit reported is
// the largest of the table.
TEST(FitMkz, SteeperThanTheHyperbolaFitsCurvatureOne) {
  const std::vector<double> strain = table_strains();
  const std::vector<double> ratio = mkz_ratios(strain, 1e-3, 1.4);
  const MkzFit fit = fit_mkz(strain, ratio);
  // Exact equality: the fit must end on the bound itself, not close to it.
  EXPECT_EQ(fit.curvature, 1);
  auto squared_misfit = [&](double gr) {
    double sum = 0;
    for (std::size_t i = 0; i < strain.size(); ++i) {
      sum += std::pow(1 / (1 + strain[i] / gr) - ratio[i], 2);
    }
    return sum;
  };
  const double best = squared_misfit(fit.reference_strain);
  // Higher sums on both sides place the minimum, nearly a parabola here, within about half a step,
  // 5e-5 of the fitted strain.
  EXPECT_GT(squared_misfit(fit.reference_strain * (1 + 1e-4)), best);
  EXPECT_GT(squared_misfit(fit.reference_strain * (1 - 1e-4)), best);
  double worst = 0;
  for (std::size_t i = 0; i < strain.size(); ++i) {
    worst = std::max(worst, std::abs(1 / (1 + strain[i] / fit.reference_strain) - ratio[i]));
  }
  EXPECT_NEAR(fit.worst_misfit, worst, 1e-15);
  // Shows that the table really is out of the hyperbola's reach; with a misfit near zero the check
  // above would prove little.
  EXPECT_GT(fit.worst_misfit, 0.01);
}

TEST(FitMkz, TablesThatCannotBeFittedSayWhy) {
  const std::vector<double> strain = {1e-5, 1e-4, 1e-3};
  const std::vector<double> all_one = {1, 1, 1}, one_below = {1, 1, 0.7}, short_table = {1, 0.9};
  const std::vector<double> zero_strain = {0, 1e-4, 1e-3}, ratio = {1, 0.8, 0.4};
  EXPECT_THAT([&] { fit_mkz(strain, all_one); },
              ThrowsMessage<FitError>(HasSubstr("0 points of the table have G/Gmax below 1")));
  EXPECT_THAT([&] { fit_mkz(strain, one_below); },
              ThrowsMessage<FitError>(HasSubstr("1 points of the table have G/Gmax below 1")));
  EXPECT_THAT([&] { fit_mkz(strain, short_table); },
              ThrowsMessage<FitError>(HasSubstr("3 strains but 2 modulus ratios")));
  // The message counts strains from 1, so strain 1 is the zero at index 0.
  EXPECT_THAT([&] { fit_mkz(zero_strain, ratio); },
              ThrowsMessage<FitError>(HasSubstr("strain 1 is not positive")));
}

// Damping generated from known coefficients on an MKZ backbone: the fit finds them again.
TEST(FitMrdf, RecoversTheCoefficientsTheDampingCameFrom) {
  const Backbone backbone = mkz_backbone(gmax, 1e-3, 1, 0.9);
  const std::vector<double> strain = table_strains();
  // F falls from p1 toward p1 - p2 as the modulus drops, here to 0.4, 0.4, 0.15 and 0.65 at the
  // lowest, so every set stays within the (0, 1] that the fit demands.
  for (const MrdfCoefficients& known :
       {MrdfCoefficients{1, 0.6, 1.5}, MrdfCoefficients{0.9, 0.5, 0.5},
        MrdfCoefficients{0.85, 0.7, 4}, MrdfCoefficients{0.95, 0.3, 12}}) {
    std::vector<double> damping;
    for (double g : strain) {
      damping.push_back(known.factor(secant_modulus_ratio(backbone, g)) *
                        masing_loop_damping(backbone, g));
    }
    const MrdfFit fit = fit_mrdf(backbone, strain, damping);
    const std::string which =
        std::to_string(known.p1) + " " + std::to_string(known.p2) + " " + std::to_string(known.p3);
    EXPECT_NEAR(fit.coefficients.p1, known.p1, 1e-3) << which;
    EXPECT_NEAR(fit.coefficients.p2, known.p2, 1e-3) << which;
    // Relative, since p3 runs from 0.5 to 12: the last set may be off by 0.012.
    EXPECT_NEAR(fit.coefficients.p3, known.p3, 1e-3 * known.p3) << which;
    EXPECT_LT(fit.worst_misfit, 1e-9) << which;
  }
}

TEST(FitMrdf, FailsSayingWhy) {
  const Backbone backbone = mkz_backbone(gmax, 1e-3, 1, 0.9);
  const std::vector<double> strain = table_strains();
  std::vector<double> masing, doubled;
  for (double g : strain) {
    masing.push_back(0.8 * masing_loop_damping(backbone, g));
    doubled.push_back(2 * masing_loop_damping(backbone, g));
  }
  // An elastic backbone has no Masing damping at any strain, so nothing in the table bears on F.
  EXPECT_THAT([&] { fit_mrdf(elastic_backbone(gmax), strain, masing); },
              ThrowsMessage<FitError>(HasSubstr("0 strains have a Masing damping above zero")));
  const std::vector<double> two_strains = {1e-4, 1e-3}, two_values = {0.01, 0.05};
  // The lengths agree here, so it is the number of usable points that is refused.
  EXPECT_THAT([&] { fit_mrdf(backbone, two_strains, two_values); },
              ThrowsMessage<FitError>(HasSubstr("2 strains have a Masing damping above zero")));
  // Twice the Masing damping needs F = 2.
  EXPECT_THAT([&] { fit_mrdf(backbone, strain, doubled); },
              ThrowsMessage<FitError>(HasSubstr("no coefficients keep F within (0, 1]")));
  EXPECT_THAT([&] { fit_mrdf(backbone, strain, two_values); },
              ThrowsMessage<FitError>(HasSubstr("16 strains but 2 damping values")));
  // A constant F = 0.8 is fitted (p2 = 0 at any p3 is as good as any other).
  const MrdfFit constant = fit_mrdf(backbone, strain, masing);
  // The coefficients are not compared, because with p2 = 0 the factor is p1 for any p3.
  EXPECT_LT(constant.worst_misfit, 1e-12);
}

}  // namespace
}  // namespace eqlin::soil
