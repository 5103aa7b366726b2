#include <algorithm>
#include <cmath>
#include <utility>

#include "eqlin/curve_model.h"
#include "eqlin/masing_damping.h"
#include "eqlin/units.h"

namespace eqlin {

namespace {

class LinearModel final : public CurveModel {
 public:
  explicit LinearModel(double damping) : damping_(damping) {}
  StrainProperties at(double) const override { return {1.0, damping_}; }

 private:
  double damping_;
};

// The modified hyperbola with Masing damping scaled by b (G/Gmax)^0.1, plus Dmin: the form
// that Darendeli and Menq share; they differ in how the parameters follow from the soil.
class HyperbolicModel final : public CurveModel {
 public:
  HyperbolicModel(double reference_strain_pct, double curvature, double damping_min_pct,
                  double scaling)
      : reference_strain_pct_(reference_strain_pct),
        curvature_(curvature),
        damping_min_pct_(damping_min_pct),
        scaling_(scaling) {}

  StrainProperties at(double strain_pct) const override {
    const double ratio =
        strain_pct <= 0 ? 1.0 : 1 / (1 + std::pow(strain_pct / reference_strain_pct_, curvature_));
    const double masing = masing_damping_pct(strain_pct, reference_strain_pct_, curvature_);
    const double damping_pct = scaling_ * std::pow(ratio, 0.1) * masing + damping_min_pct_;
    return {ratio, damping_pct / 100};
  }
  std::optional<HyperbolaShape> hyperbola() const override {
    return HyperbolaShape{reference_strain_pct_, curvature_};
  }

 private:
  double reference_strain_pct_;
  double curvature_;
  double damping_min_pct_;
  double scaling_;
};

class TableModel final : public CurveModel {
 public:
  explicit TableModel(CurveTable table) : table_(std::move(table)) {
    for (double strain : table_.strain_pct) log_strain_.push_back(std::log(strain));
  }

  StrainProperties at(double strain_pct) const override {
    const auto& strain = table_.strain_pct;
    if (strain_pct <= strain.front())
      return {table_.modulus_ratio.front(), table_.damping_pct.front() / 100};
    if (strain_pct >= strain.back())
      return {table_.modulus_ratio.back(), table_.damping_pct.back() / 100};
    const std::size_t upper = static_cast<std::size_t>(
        std::upper_bound(strain.begin(), strain.end(), strain_pct) - strain.begin());
    const std::size_t lower = upper - 1;
    const double t =
        (std::log(strain_pct) - log_strain_[lower]) / (log_strain_[upper] - log_strain_[lower]);
    const auto between = [&](const std::vector<double>& y) {
      return y[lower] + t * (y[upper] - y[lower]);
    };
    return {between(table_.modulus_ratio), between(table_.damping_pct) / 100};
  }

 private:
  CurveTable table_;
  std::vector<double> log_strain_;
};

}  // namespace

std::unique_ptr<CurveModel> linear_model(double damping) {
  return std::make_unique<LinearModel>(damping);
}

std::unique_ptr<CurveModel> darendeli_model(const DarendeliParameters& p) {
  // Darendeli (2001), the coefficients phi1 .. phi12 fitted to all his data; stresses in atm.
  const double stress_atm = p.stress_mean / atmospheric_pressure;
  const double reference_strain_pct =
      (0.0352 + 0.0010 * p.plasticity_index * std::pow(p.ocr, 0.3246)) *
      std::pow(stress_atm, 0.3483);
  const double curvature = 0.9190;
  const double damping_min_pct =
      p.damping_min >= 0 ? 100 * p.damping_min
                         : (0.8005 + 0.0129 * p.plasticity_index * std::pow(p.ocr, -0.1069)) *
                               std::pow(stress_atm, -0.2889) * (1 + 0.2919 * std::log(p.frequency));
  return std::make_unique<HyperbolicModel>(reference_strain_pct, curvature, damping_min_pct,
                                           masing_scaling(p.cycles));
}

std::unique_ptr<CurveModel> menq_model(const MenqParameters& p) {
  // Menq (2003): the reference strain and curvature from the uniformity coefficient and the
  // mean stress, Dmin from these and D50; stresses in atm.
  const double stress_atm = p.stress_mean / atmospheric_pressure;
  const double cu = p.uniformity_coefficient;
  const double reference_strain_pct =
      0.12 * std::pow(cu, -0.6) * std::pow(stress_atm, 0.5 * std::pow(cu, -0.15));
  const double curvature = 0.86 + 0.1 * std::log10(stress_atm);
  const double damping_min_pct =
      p.damping_min >= 0
          ? 100 * p.damping_min
          : 0.55 * std::pow(cu, 0.1) * std::pow(p.d50_mm, -0.3) * std::pow(stress_atm, -0.08);
  return std::make_unique<HyperbolicModel>(reference_strain_pct, curvature, damping_min_pct,
                                           masing_scaling(p.cycles));
}

std::unique_ptr<CurveModel> table_model(CurveTable table) {
  return std::make_unique<TableModel>(std::move(table));
}

}  // namespace eqlin
