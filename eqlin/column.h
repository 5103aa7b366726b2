#pragma once

#include <memory>
#include <vector>

#include "eqlin/curve_model.h"
#include "eqlin/site_input.h"

namespace eqlin {

/// A layer as the engine computes it: after the split into sublayers, with its curves built
/// for its own mean stress.
struct ComputedLayer {
  double top = 0;        // m below the surface
  double thickness = 0;  // m
  double vs = 0;         // small-strain, m/s
  double density = 0;    // Mg/m^3
  double gmax = 0;       // kPa
  CurveKind model = CurveKind::linear;
  double stress_mean = 0;              // kPa, for the curves that depend on it (0 otherwise)
  std::unique_ptr<CurveModel> curves;  // none for the time domain's own backbones
  std::size_t input_layer = 0;         // the analysis file's layer it is part of (0-based)
};

struct Bedrock {
  double vs = 0;       // m/s
  double density = 0;  // Mg/m^3
  double gmax = 0;     // kPa
  double damping = 0;
  BaseKind base = BaseKind::elastic;
};

struct Column {
  std::vector<ComputedLayer> layers;  // surface first
  Bedrock bedrock;
  double depth() const { return layers.back().top + layers.back().thickness; }
  /// The time a small-strain shear wave takes from the bedrock to the surface, s.
  double travel_time() const;
};

/// The number of equal sublayers into which a layer is split so that none is thicker than
/// wave_fraction * vs / max_frequency (1 when the settings do not ask for the split).
int sublayer_count(double thickness, double vs, const AnalysisSettings& analysis);

/// The computed column of a checked site: layers split as the settings ask, densities from
/// the unit weights, mean stresses at each computed layer's mid-depth where the file gives
/// none. A mean stress that would not be positive is an InputError naming the layer.
Column build_column(const SiteInput& site, const std::string& file);

/// The mean effective stress at `depth`, kPa: (1 + 2 k0) / 3 times the vertical effective
/// stress of the layers above (water below the water table).
double mean_stress_at(const SiteInput& site, double depth, double k0);

}  // namespace eqlin
