// eqlin's analysis-file reader on a fuzzed TOML file. Bad input must end as an InputError; a
// file that is accepted must hold only what the reader promises to have checked. Anything else
// escaping, a crash or a broken promise is a finding.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "eqlin/analysis_file.h"
#include "eqlin/input_error.h"
#include "fuzz/fuzz_support.h"

namespace {

bool positive(double value) {
  return std::isfinite(value) && value > 0;
}

// What read_analysis_file checks; the analysis takes these for granted.
void check_accepted(const eqlin::SiteInput& site) {
  bool ok = !site.layers.empty() && !site.motions.empty();
  const eqlin::AnalysisSettings& a = site.analysis;
  ok = ok && a.strain_ratio > 0 && a.strain_ratio <= 1 && positive(a.tolerance) &&
       a.max_iterations >= 1 && a.max_iterations <= 1000 && positive(a.max_frequency) &&
       positive(a.wave_fraction) && !a.spectral_dampings.empty() &&
       std::all_of(a.spectral_dampings.begin(), a.spectral_dampings.end(),
                   [](double d) { return d >= 0 && d < 1; }) &&
       positive(a.time_step) && a.max_equilibrium_iterations >= 1 &&
       a.max_equilibrium_iterations <= 1000;
  if (a.rayleigh_frequencies)
    ok = ok && positive((*a.rayleigh_frequencies)[0]) &&
         (*a.rayleigh_frequencies)[1] > (*a.rayleigh_frequencies)[0] &&
         std::isfinite((*a.rayleigh_frequencies)[1]);
  double depth = 0;
  for (const eqlin::LayerInput& layer : site.layers) {
    ok = ok && positive(layer.thickness) && positive(layer.vs) && positive(layer.unit_weight) &&
         positive(layer.k0) && layer.ocr >= 1 && std::isfinite(layer.ocr) &&
         positive(layer.frequency);
    if (layer.damping) ok = ok && *layer.damping >= 0 && *layer.damping < 0.5;
    if (layer.stress_mean) ok = ok && positive(*layer.stress_mean);
    if (layer.model == eqlin::CurveKind::curves)
      ok = ok && layer.table.strain_pct.size() >= 2 &&
           layer.table.modulus_ratio.size() == layer.table.strain_pct.size() &&
           layer.table.damping_pct.size() == layer.table.strain_pct.size();
    if (layer.model == eqlin::CurveKind::mkz)
      ok = ok && positive(layer.reference_strain_pct) && positive(layer.beta) &&
           layer.curvature > 0 && layer.curvature <= 1;
    if (layer.model == eqlin::CurveKind::gqh) ok = ok && positive(layer.shear_strength_kpa);
    if (layer.model == eqlin::CurveKind::mkz || layer.model == eqlin::CurveKind::gqh)
      ok = ok && a.method == eqlin::Method::nonlinear && layer.damping.has_value();
    depth += layer.thickness;
  }
  ok = ok && positive(site.bedrock.vs) && positive(site.bedrock.unit_weight) &&
       site.bedrock.damping >= 0 && site.bedrock.damping < 0.5;
  for (const eqlin::MotionInput& motion : site.motions)
    ok = ok && std::isfinite(motion.scale) && motion.scale != 0 && !motion.file.empty();
  for (double d : site.loop_depths) ok = ok && d >= 0 && d <= depth;
  if (site.water_table) ok = ok && *site.water_table >= 0 && std::isfinite(*site.water_table);
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::work_folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::write_input("analysis.toml", data, size);
  try {
    check_accepted(eqlin::read_analysis_file(fuzz::work_folder() / "analysis.toml"));
  } catch (const eqlin::InputError&) {
  }
  return 0;
}
