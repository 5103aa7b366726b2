#pragma once

#include <memory>
#include <string>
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
  double shear_strength_kpa = 0;       // the frequency domain's strength check (0: none given)
  std::unique_ptr<CurveModel> curves;  // none for the time domain's own backbones
  std::size_t input_layer = 0;         // the analysis file's layer it is part of (0-based)
  int line = 0;                        // where that layer starts in the analysis file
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
  std::string file;  // the analysis file, for messages that name a layer
  double depth() const { return layers.back().top + layers.back().thickness; }
  /// The time a small-strain shear wave takes from the bedrock to the surface, s.
  double travel_time() const;
};

/// The most computed layers (after the split into sublayers) a column may hold: far beyond
/// any site, short of the memory and time the frequency loops would take.
inline constexpr int max_computed_layers = 100'000;

/// The number of equal sublayers into which a layer is split so that none is thicker than
/// wave_fraction * vs / max_frequency (1 when the settings do not ask for the split), as a
/// double: it may be beyond any integer type.
double sublayers_wanted(double thickness, double vs, const AnalysisSettings& analysis);

/// A count held as a double, as a whole number ("357142858", "inf").
std::string sublayers_text(double count);

/// sublayers_wanted as an int, max_computed_layers + 1 where it is more than that.
int sublayer_count(double thickness, double vs, const AnalysisSettings& analysis);

/// The computed column of a checked site: layers split as the settings ask, densities from
/// the unit weights, mean stresses at each computed layer's mid-depth where the file gives
/// none. A mean stress that would not be positive, or more than max_computed_layers in all,
/// is an InputError naming the layer.
Column build_column(const SiteInput& site, const std::string& file);

/// The mean effective stress at `depth`, kPa: (1 + 2 k0) / 3 times the vertical effective
/// stress of the layers above (water below the water table).
double mean_stress_at(const SiteInput& site, double depth, double k0);

}  // namespace eqlin
