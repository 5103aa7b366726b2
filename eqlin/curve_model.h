#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace eqlin {

/// The strain-compatible properties of a soil at one shear strain.
struct StrainProperties {
  double modulus_ratio;  // G / Gmax
  double damping;        // damping ratio, a fraction
};

/// The modified hyperbola G/Gmax = 1 / (1 + (strain / reference)^curvature) behind a model.
struct HyperbolaShape {
  double reference_strain_pct;
  double curvature;
};

/// A modulus-reduction and damping model of one computed layer, its parameters (the mean
/// stress among them) fixed. The engine asks it once per layer and iteration, never per
/// frequency.
class CurveModel {
 public:
  virtual ~CurveModel() = default;
  /// The properties at the shear strain `strain_pct`, in percent (0 for the small-strain ones).
  virtual StrainProperties at(double strain_pct) const = 0;
  /// The hyperbola of its modulus reduction, for the models that are one.
  virtual std::optional<HyperbolaShape> hyperbola() const { return std::nullopt; }
};

/// A material whose properties do not depend on strain.
std::unique_ptr<CurveModel> linear_model(double damping);

/// Darendeli (2001): the modified hyperbola and Masing damping with the coefficients fitted
/// to all his data (M. B. Darendeli, "Development of a new family of normalized modulus
/// reduction and material damping curves", PhD dissertation, University of Texas at Austin).
struct DarendeliParameters {
  double plasticity_index = 0;  // percent
  double ocr = 1;
  double stress_mean = 0;   // mean effective stress, kPa
  double frequency = 1;     // loading frequency, Hz
  double cycles = 10;       // number of loading cycles
  double damping_min = -1;  // a fraction replacing Dmin when not negative
};
std::unique_ptr<CurveModel> darendeli_model(const DarendeliParameters& parameters);

/// Menq (2003), for sands and gravels (F.-Y. Menq, "Dynamic properties of sandy and gravelly
/// soils", PhD dissertation, University of Texas at Austin), with Darendeli's Masing scaling.
struct MenqParameters {
  double uniformity_coefficient = 10;
  double d50_mm = 5;
  double stress_mean = 0;  // kPa
  double cycles = 10;
  double damping_min = -1;  // a fraction replacing Dmin when not negative
};
std::unique_ptr<CurveModel> menq_model(const MenqParameters& parameters);

/// A table of G/Gmax and damping against strain, interpolated linearly in log strain and held
/// at its end values beyond its range. The strains must increase; the reader checks them.
struct CurveTable {
  std::vector<double> strain_pct;
  std::vector<double> modulus_ratio;
  std::vector<double> damping_pct;
};
std::unique_ptr<CurveModel> table_model(CurveTable table);

}  // namespace eqlin
