#pragma once

#include <optional>
#include <string>
#include <vector>

#include "eqlin/column.h"
#include "eqlin/motion_record.h"
#include "eqlin/site_analysis.h"
#include "eqlin/site_input.h"
#include "eqlin/time/column_integrator.h"
#include "eqlin/time/shear_column.h"

namespace eqlin {

/// What was fitted to a sublayer's curves, for layers.csv.
struct SoilFit {
  std::optional<double> reference_strain_pct, curvature, modulus_misfit;  // an MKZ backbone
  std::optional<double> mrdf_p1, mrdf_p2, mrdf_p3, damping_misfit_pct;    // MRDF coefficients
};

/// The column of a site as the nonlinear method computes it.
struct NonlinearColumn {
  time::ShearColumnModel model;  // with the dashpot base; a motion may change that
  std::vector<SoilFit> fits;     // one per computed layer
  bool any_fit = false;
  std::vector<double> vertical_stress_kpa;  // effective, at each computed layer's mid-depth
};

/// Every computed layer's backbone, unload-reload rule and viscous damping: darendeli and
/// menq are MKZ curves with beta = 1 (their Dmin the viscous damping), curves tables get an MKZ
/// backbone fitted to their modulus reduction, linear layers are elastic; with MRDF the
/// coefficients of the layers without their own are fitted to the damping curve less the
/// viscous damping. The Rayleigh frequencies default to the column's first mode and five times
/// it. A curve that cannot be fitted is an InputError naming the layer.
NonlinearColumn build_nonlinear_column(const SiteInput& site, const Column& column,
                                       const std::string& file);

/// The nonlinear analysis of one motion (as scaled): the record resampled band-limited to the
/// integration step, the column integrated, and the results in the common form. A motion
/// `within` is imposed at the column's bottom whatever its depth_m (the analysis file's check
/// refuses any other depth for this method).
///
/// `histories` holds one history per site.output_depths, at the record's samples: the total
/// acceleration, velocity and displacement, linear between the sublayers' boundaries (the
/// nodes); the strain and the soil's stress (the spring's, without the Rayleigh damper's share,
/// as loops.csv and profile.csv give it) of the sublayer that holds the depth: the one below at
/// a boundary, the last at the column's bottom, and 0 at the free surface (depth 0).
MotionResult analyse_motion_nonlinear(const NonlinearColumn& nonlinear, const Column& column,
                                      const SiteInput& site, const MotionRecord& record,
                                      MotionLocation location,
                                      const time::StepProgress& progress = {});

}  // namespace eqlin
