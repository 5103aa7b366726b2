#include "eqlin/column.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "eqlin/input_error.h"
#include "eqlin/units.h"

namespace eqlin {

double Column::travel_time() const {
  double time = 0;
  for (const ComputedLayer& layer : layers) time += layer.thickness / layer.vs;
  return time;
}

double sublayers_wanted(double thickness, double vs, const AnalysisSettings& analysis) {
  if (!analysis.discretize) return 1;
  const double largest = analysis.wave_fraction * vs / analysis.max_frequency;
  // A relative allowance, so that a layer of exactly the largest thickness stays whole.
  const double parts = std::ceil(thickness / largest * (1 - 1e-12));
  // NaN (from a largest thickness of 0 or infinity) counts as too many.
  return parts >= 1 ? parts : std::isnan(parts) ? HUGE_VAL : 1.0;
}

int sublayer_count(double thickness, double vs, const AnalysisSettings& analysis) {
  // Compared as a double first: a count beyond int is undefined as a conversion.
  const double parts = sublayers_wanted(thickness, vs, analysis);
  return parts > max_computed_layers ? max_computed_layers + 1 : static_cast<int>(parts);
}

std::string sublayers_text(double count) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", count);
  return text;
}

double mean_stress_at(const SiteInput& site, double depth, double k0) {
  double vertical = 0, top = 0;
  for (const LayerInput& layer : site.layers) {
    if (top >= depth) break;
    vertical += layer.unit_weight * (std::min(depth, top + layer.thickness) - top);
    top += layer.thickness;
  }
  const double pore = site.water_table && depth > *site.water_table
                          ? water_unit_weight * (depth - *site.water_table)
                          : 0.0;
  return (1 + 2 * k0) / 3 * (vertical - pore);
}

namespace {

std::unique_ptr<CurveModel> curves_of(const LayerInput& layer, double stress_mean) {
  const double damping_min = layer.damping.value_or(-1);
  switch (layer.model) {
    case CurveKind::linear:
      // Reading the analysis file refuses a linear layer without its damping.
      return linear_model(layer.damping.value_or(0.0));
    case CurveKind::darendeli:
      return darendeli_model({layer.plasticity_index, layer.ocr, stress_mean, layer.frequency,
                              layer.cycles, damping_min});
    case CurveKind::menq:
      return menq_model(
          {layer.uniformity_coefficient, layer.d50_mm, stress_mean, layer.cycles, damping_min});
    case CurveKind::curves:
      return table_model(layer.table);
    case CurveKind::mkz:
    case CurveKind::gqh:
      // Backbones of the time domain: the nonlinear method builds them from the layer.
      return nullptr;
  }
  return nullptr;
}

bool depends_on_stress(CurveKind model) {
  return model == CurveKind::darendeli || model == CurveKind::menq;
}

}  // namespace

Column build_column(const SiteInput& site, const std::string& file) {
  Column column;
  column.file = file;
  double top = 0, total = 0;
  int index = 0;
  for (const LayerInput& layer : site.layers) {
    ++index;
    const int parts = sublayer_count(layer.thickness, layer.vs, site.analysis);
    // Checked before anything is allocated (the file's reader names the key that asks for
    // them; this guards a column built from a site read otherwise).
    total += sublayers_wanted(layer.thickness, layer.vs, site.analysis);
    if (total > max_computed_layers)
      throw InputError(file + ":" + std::to_string(layer.line) + ": layer " +
                       std::to_string(index) + ": with it the column holds " +
                       sublayers_text(total) + " computed layers, more than the " +
                       std::to_string(max_computed_layers) + " it may hold");
    const double thickness = layer.thickness / parts;
    for (int part = 0; part < parts; ++part) {
      ComputedLayer computed;
      computed.top = top + part * thickness;
      computed.thickness = thickness;
      computed.vs = layer.vs;
      computed.density = layer.unit_weight / gravity;
      computed.gmax = computed.density * layer.vs * layer.vs;
      computed.model = layer.model;
      computed.input_layer = static_cast<std::size_t>(index - 1);
      computed.line = layer.line;
      if (depends_on_stress(layer.model)) {
        computed.stress_mean = layer.stress_mean.value_or(
            mean_stress_at(site, computed.top + thickness / 2, layer.k0));
        if (!(computed.stress_mean > 0))
          throw InputError(file + ":" + std::to_string(layer.line) + ": layer " +
                           std::to_string(index) +
                           ": the mean effective stress at mid-depth is not positive (" +
                           std::to_string(computed.stress_mean) +
                           " kPa): check unit_weight and water_table, or give stress_mean");
      }
      // The strength on the horizontal plane, Mohr-Coulomb without cohesion: sigma'_v tan(phi)
      // at mid-depth (the mean stress with k0 = 1 is the vertical one).
      if (layer.friction_angle_deg)
        computed.shear_strength_kpa = mean_stress_at(site, computed.top + thickness / 2, 1.0) *
                                      std::tan(*layer.friction_angle_deg * std::numbers::pi / 180);
      else if (layer.model != CurveKind::gqh)
        computed.shear_strength_kpa = layer.shear_strength_kpa;
      computed.curves = curves_of(layer, computed.stress_mean);
      column.layers.push_back(std::move(computed));
    }
    top += layer.thickness;
  }
  const BedrockInput& rock = site.bedrock;
  column.bedrock.vs = rock.vs;
  column.bedrock.density = rock.unit_weight / gravity;
  column.bedrock.gmax = column.bedrock.density * rock.vs * rock.vs;
  column.bedrock.damping = rock.damping;
  column.bedrock.base = rock.base;
  return column;
}

}  // namespace eqlin
