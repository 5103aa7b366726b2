#include "eqlin/curve_model.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "eqlin/column.h"
#include "eqlin/masing_damping.h"
#include "eqlin/units.h"

namespace eqlin {
namespace {

// The defining points of the hyperbola: G/Gmax is 1/2 at the reference strain, and the damping
// is Dmin at zero strain.
TEST(DarendeliCurves, HalfModulusAtTheReferenceStrainAndDminAtZero) {
  // Clean sand at one atmosphere, 1 Hz: the reference strain is phi1 and Dmin phi6.
  const auto sand = darendeli_model({0, 1, atmospheric_pressure, 1, 10, -1});
  EXPECT_NEAR(sand->at(0.0352).modulus_ratio, 0.5, 1e-12);
  EXPECT_NEAR(sand->at(0).damping, 0.008005, 1e-12);
  EXPECT_EQ(sand->at(0).modulus_ratio, 1.0);
  // Four atmospheres: the reference strain grows by 4^0.3483, Dmin falls by 4^-0.2889.
  const auto deep = darendeli_model({0, 1, 4 * atmospheric_pressure, 1, 10, -1});
  EXPECT_NEAR(deep->at(0.0352 * std::pow(4, 0.3483)).modulus_ratio, 0.5, 1e-12);
  EXPECT_NEAR(deep->at(0).damping, 0.008005 * std::pow(4, -0.2889), 1e-12);
  // A given damping replaces Dmin.
  EXPECT_EQ(darendeli_model({0, 1, atmospheric_pressure, 1, 10, 0.03})->at(0).damping, 0.03);
}

TEST(DarendeliCurves, ModulusFallsAndDampingRisesWithStrain) {
  const auto clay = darendeli_model({30, 1, 50, 1, 10, -1});
  double ratio = 1, damping = 0;
  // Up to 3 %: beyond it the published damping turns down with the factor (G/Gmax)^0.1.
  for (double strain = 1e-5; strain < 3; strain *= 1.5) {
    const StrainProperties p = clay->at(strain);
    EXPECT_LT(p.modulus_ratio, ratio) << strain;
    EXPECT_GT(p.damping, damping) << strain;
    ratio = p.modulus_ratio, damping = p.damping;
  }
  EXPECT_LT(damping, 0.3);
}

// Independent values: mean stresses and Dmin of the reference case's soft clay (PI 40 to 30,
// OCR 4 to 1, water at 2 m), as its README tabulates them.
TEST(DarendeliCurves, ReferenceCaseMeanStressesAndDmin) {
  SiteInput site;
  site.water_table = 2.0;
  const double unit_weight[] = {16.5, 16.5, 16.8, 16.8, 17.0, 17.0, 17.2, 17.2, 17.5, 17.5};
  const double pi[] = {40, 40, 40, 40, 35, 35, 35, 30, 30, 30};
  const double ocr[] = {4, 2.5, 1.8, 1.4, 1.2, 1, 1, 1, 1, 1};
  const double stress[] = {16.50, 33.15,  46.83,  60.81,  74.99,
                           89.37, 103.95, 118.73, 133.81, 149.19};
  const double dmin_pct[] = {2.104, 1.752, 1.606, 1.505, 1.356, 1.298, 1.243, 1.135, 1.096, 1.062};
  for (double w : unit_weight) {
    LayerInput layer;
    layer.thickness = 3, layer.unit_weight = w;
    site.layers.push_back(layer);
  }
  for (int m = 0; m < 10; ++m) {
    const double sigma = mean_stress_at(site, 3 * m + 1.5, 0.5);
    EXPECT_NEAR(sigma, stress[m], 0.005) << "layer " << m + 1;
    const auto curves = darendeli_model({pi[m], ocr[m], sigma, 1, 10, -1});
    EXPECT_NEAR(100 * curves->at(0).damping, dmin_pct[m], 0.001) << "layer " << m + 1;
  }
}

// With curvature 1 the cubic's coefficients are 0.9998, 0, 0, and the loop of the hyperbola at
// its reference strain has the damping (100 / pi) (8 (1 - ln 2) - 2) percent.
TEST(MasingDamping, ClosedFormAtCurvatureOne) {
  const double loop = 100 / std::numbers::pi * (8 * (1 - std::log(2.0)) - 2);
  EXPECT_NEAR(masing_damping_pct(0.05, 0.05, 1.0), 0.9998 * loop, 1e-9);
  EXPECT_EQ(masing_damping_pct(0, 0.05, 1.0), 0);
}

// Far below the reference strain the loops' damping is (100 / pi) (2x/3 - x^2/3) to first
// orders in x = strain / reference strain, where the closed form cancels to noise.
TEST(MasingDamping, TinyStrainsKeepTheirDigits) {
  for (double x : {1e-10, 1e-7, 1e-4, 9.99e-4, 1.001e-3, 1e-2}) {
    const double expected = 0.9998 * 100 / std::numbers::pi * (2 * x / 3 - x * x / 3);
    EXPECT_NEAR(masing_damping_pct(x * 0.05, 0.05, 1.0) / expected, 1, 3 * x + 1e-9) << x;
  }
  EXPECT_NEAR(masing_scaling(10), 0.6329 - 0.0057 * std::log(10.0), 1e-15);
}

TEST(MenqCurves, ReferenceStrainCurvatureAndDminAtOneAtmosphere) {
  // At one atmosphere the stress terms are 1: gamma_r = 0.12 Cu^-0.6, curvature 0.86,
  // Dmin = 0.55 Cu^0.1 D50^-0.3.
  const auto gravel = menq_model({20, 8, atmospheric_pressure, 10, -1});
  const double reference = 0.12 * std::pow(20, -0.6);
  EXPECT_NEAR(gravel->at(reference).modulus_ratio, 0.5, 1e-12);
  EXPECT_NEAR(gravel->at(reference * std::pow(3.0, 1 / 0.86)).modulus_ratio, 0.25, 1e-12);
  EXPECT_NEAR(gravel->at(0).damping, 0.0055 * std::pow(20, 0.1) * std::pow(8, -0.3), 1e-14);
  // At ten atmospheres the curvature is 0.96 and gamma_r grows by 10^(0.5 Cu^-0.15).
  const auto deep = menq_model({20, 8, 10 * atmospheric_pressure, 10, -1});
  const double deep_reference = reference * std::pow(10, 0.5 * std::pow(20, -0.15));
  EXPECT_NEAR(deep->at(deep_reference).modulus_ratio, 0.5, 1e-12);
  EXPECT_NEAR(deep->at(deep_reference * std::pow(3.0, 1 / 0.96)).modulus_ratio, 0.25, 1e-12);
}

TEST(CurveTables, InterpolateInLogStrainAndHoldTheirEnds) {
  const auto table = table_model({{0.001, 0.1, 1.0}, {1.0, 0.6, 0.2}, {1.0, 5.0, 15.0}});
  // 0.01 lies half way between 0.001 and 0.1 in log strain.
  EXPECT_NEAR(table->at(0.01).modulus_ratio, 0.8, 1e-12);
  EXPECT_NEAR(table->at(0.01).damping, 0.03, 1e-12);
  EXPECT_NEAR(table->at(std::sqrt(0.1)).modulus_ratio, 0.4, 1e-12);
  EXPECT_EQ(table->at(0.1).modulus_ratio, 0.6);
  EXPECT_EQ(table->at(0).modulus_ratio, 1.0);
  EXPECT_EQ(table->at(1e-6).damping, 0.01);
  EXPECT_EQ(table->at(5.0).modulus_ratio, 0.2);
  EXPECT_EQ(table->at(5.0).damping, 0.15);
}

TEST(Sublayers, FewestEqualPartsWithinTheWaveFraction) {
  AnalysisSettings settings;                         // 0.2 * vs / 25 Hz
  EXPECT_EQ(sublayer_count(2.0, 250, settings), 1);  // exactly the largest thickness
  EXPECT_EQ(sublayer_count(2.01, 250, settings), 2);
  EXPECT_EQ(sublayer_count(10.0, 100, settings), 13);  // 0.8 m at most
  settings.discretize = false;
  EXPECT_EQ(sublayer_count(10.0, 100, settings), 1);
}

}  // namespace
}  // namespace eqlin
