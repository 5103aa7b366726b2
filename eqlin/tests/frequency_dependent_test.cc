// The frequency-dependent equivalent-linear method (Kausel & Assimaki 2002): its curves at
// every bin, its iteration and what it reports, with motions as records and as spectra.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "eqlin/analysis_file.h"
#include "eqlin/column.h"
#include "eqlin/column_response.h"
#include "eqlin/motion_record.h"
#include "eqlin/real_transform.h"
#include "eqlin/rvt/peak_factor.h"
#include "eqlin/site_analysis.h"
#include "eqlin/strain_iteration.h"
#include "eqlin/strain_spectrum.h"

namespace eqlin {
namespace {

double relative(double ours, double theirs) {
  return ours == theirs ? 0.0 : std::abs(ours / theirs - 1);
}

// The interpolated curves against the exact ones, from far below any soil's elastic range to
// 5 %, on Darendeli's and Menq's curves over the range of their parameters (G / Gmax and D, a
// fraction: within 2.1e-9 measured); tables exact.
TEST(CurveSamples, LieWithinFiveBillionthsOfTheExactCurves) {
  std::vector<std::pair<std::string, std::unique_ptr<CurveModel>>> smooth;
  for (const double plasticity : {0.0, 20.0, 50.0, 150.0})
    for (const double ocr : {1.0, 4.0})
      for (const double stress : {10.0, 100.0, 800.0})
        smooth.emplace_back("darendeli PI " + std::to_string(plasticity) + " OCR " +
                                std::to_string(ocr) + " at " + std::to_string(stress) + " kPa",
                            darendeli_model({plasticity, ocr, stress, 1, 10, -1}));
  for (const double cu : {2.0, 20.0})
    for (const double stress : {20.0, 500.0})
      smooth.emplace_back("menq Cu " + std::to_string(cu) + " at " + std::to_string(stress),
                          menq_model({cu, 5, stress, 10, -1}));
  double worst = 0;
  for (auto& [name, curves] : smooth) {
    CurveSamples samples(*curves,
                         name.starts_with("menq") ? CurveKind::menq : CurveKind::darendeli);
    for (int i = 0; i <= 20000; ++i) {
      const double strain = std::pow(10.0, -17 + 15.7 * i / 20000.0);  // 1e-17 to 5 %
      const StrainProperties exact = curves->at(100 * strain), sampled = samples.at(strain);
      const double error = std::max(std::abs(sampled.modulus_ratio - exact.modulus_ratio),
                                    std::abs(sampled.damping - exact.damping));
      worst = std::max(worst, error);
      ASSERT_LT(error, 5e-9) << name << " at " << strain;
    }
    EXPECT_EQ(samples.at(0).modulus_ratio, curves->at(0).modulus_ratio) << name;
    EXPECT_EQ(samples.at(0).damping, curves->at(0).damping) << name;
    // Nodes, not strains: 15.7 decades at 32 a unit of ln strain.
    EXPECT_LT(samples.evaluations(), 1300u) << name;
  }
  RecordProperty("worst", std::to_string(worst));  // 2.1e-9 measured

  const auto table = table_model({{1e-4, 1e-2, 1}, {1, 0.6, 0.1}, {1, 4, 15}});
  CurveSamples samples(*table, CurveKind::curves);
  for (const double strain : {1e-9, 3e-6, 1e-4, 2e-3}) {
    EXPECT_EQ(samples.at(strain).modulus_ratio, table->at(100 * strain).modulus_ratio);
    EXPECT_EQ(samples.at(strain).damping, table->at(100 * strain).damping);
  }
}

struct Site {
  SiteInput input;
  Column column;
  MotionRecord record;  // as scaled
};

Site read_site(const std::filesystem::path& file, double pga_g = 0) {
  Site site{read_analysis_file(file), {}, {}};
  site.column = build_column(site.input, file.string());
  const MotionInput& motion = site.input.motions.front();
  site.record = read_motion_record(motion.file);
  const double target = pga_g > 0 ? pga_g : motion.target_pga_g.value_or(0);
  const double scale = target > 0 ? target / peak_abs(site.record.acceleration_g) : motion.scale;
  for (double& a : site.record.acceleration_g) a *= scale;
  return site;
}

const std::filesystem::path soft_clay = EQLIN_FIXTURES "/reference/soft_clay_0.3g.toml";

// The iteration of `settings`' method on a fresh response (a record's, or the spectrum `fas`'s
// with Vanmarcke's peaks over 12 s), every call of the check kept.
struct Iterated {
  std::unique_ptr<ColumnResponse> response;
  std::vector<LayerResult> layers;
  std::vector<IterationRow> rows;
  bool converged = false;
  std::vector<std::tuple<std::size_t, double, double>> checked;  // layer, G, D; sorted
};

Iterated iterate(const Site& site, const AnalysisSettings& settings,
                 const std::vector<double>* fas = nullptr) {
  const Column& column = site.column;
  Iterated run;
  if (fas) {
    const rvt::PeakCalculator calculator(rvt::PeakFactorModel::v75, 12.0);
    const double step = 1 / (static_cast<double>(2 * (fas->size() - 1)) * site.record.dt);
    run.response = std::make_unique<ColumnResponse>(
        column,
        SpectrumMotion{step, *fas,
                       [calculator](std::span<const double> f, std::span<const double> power) {
                         return calculator.peak_of_power(f, power);
                       }},
        MotionLocation::outcrop, column.depth(), settings.complex_modulus);
  } else {
    run.response = std::make_unique<ColumnResponse>(
        column, site.record.acceleration_g, site.record.dt, MotionLocation::outcrop, column.depth(),
        settings.complex_modulus,
        transform_length(site.record.acceleration_g.size(), site.record.dt, column.travel_time()));
  }
  run.layers.resize(column.layers.size());
  run.converged = iterate_strain_compatibility(
      column, settings, *run.response, run.layers, run.rows,
      [&](std::size_t m, double strain, const StrainProperties& p) {
        if (!(p.damping >= 0 && p.damping < 0.5) || !std::isfinite(strain))
          throw std::runtime_error("layer " + std::to_string(m + 1) + ": a damping of " +
                                   std::to_string(p.damping));
        run.checked.emplace_back(m, p.modulus_ratio, p.damping);
      });
  std::sort(run.checked.begin(), run.checked.end());
  return run;
}

AnalysisSettings frequency_dependent(const Site& site, StrainSpectrumForm form) {
  AnalysisSettings settings = site.input.analysis;
  settings.method = Method::frequency_dependent;
  settings.strain_spectrum = form;
  settings.max_iterations = 40;
  return settings;
}

// The strains per bin that the last propagation gives back, and the curves' exact G and D
// there (layer-major).
std::vector<StrainProperties> given_properties(
    const Site& site, const AnalysisSettings& settings, ColumnResponse& response,
    std::vector<std::vector<double>>* strains = nullptr) {
  std::vector<StrainProperties> given;
  for (std::size_t m = 0; m < site.column.layers.size(); ++m) {
    const std::vector<double> strain = frequency_dependent_strains(
        settings.strain_spectrum, response.strain_amplitudes(m), response.frequency_step(),
        settings.strain_ratio * response.peak_mid_strains()[m]);
    for (const double s : strain) given.push_back(site.column.layers[m].curves->at(100 * s));
    if (strains) strains->push_back(strain);
  }
  return given;
}

// The true error of a stopped iteration against the fixed point `fixed`: the largest relative
// difference of the used and given G and D at every layer and bin, and of the effective
// strains, the quantities the error bound covers.
double true_error(std::span<const LayerProperties> used, const std::vector<StrainProperties>& given,
                  const Iterated& stopped, const Iterated& fixed) {
  const std::span<const LayerProperties> fixed_used = fixed.response->per_bin_properties();
  double error = 0;
  for (std::size_t i = 0; i < used.size(); ++i)
    error = std::max({error, relative(used[i].modulus_ratio, fixed_used[i].modulus_ratio),
                      relative(used[i].damping, fixed_used[i].damping),
                      relative(given[i].modulus_ratio, fixed_used[i].modulus_ratio),
                      relative(given[i].damping, fixed_used[i].damping)});
  for (std::size_t m = 0; m < stopped.layers.size(); ++m)
    error = std::max(error, relative(stopped.layers[m].strain_eff, fixed.layers[m].strain_eff));
  return error;
}

// At 1e-7 g no layer strains enough to leave its small-strain properties: the linear answer,
// at every bin and in the peaks.
TEST(FrequencyDependent, ATinyMotionGivesTheLinearAnswer) {
  Site site = read_site(soft_clay, 1e-7);
  AnalysisSettings linear = site.input.analysis;
  linear.method = Method::linear;
  const Iterated expected = iterate(site, linear);
  for (const StrainSpectrumForm form : {StrainSpectrumForm::ka02, StrainSpectrumForm::ko20}) {
    const Iterated run = iterate(site, frequency_dependent(site, form));
    ASSERT_TRUE(run.converged);
    EXPECT_LE(run.rows.size(), 2u);
    for (std::size_t m = 0; m < run.layers.size(); ++m) {
      EXPECT_LT(relative(run.layers[m].strain_max, expected.layers[m].strain_max), 1e-5);
      for (const StrainProperties& p : run.layers[m].at_frequencies) {
        EXPECT_NEAR(p.modulus_ratio, 1, 1e-4);
        EXPECT_NEAR(p.damping, expected.layers[m].damping, 1e-5);
      }
    }
    const auto transfer = run.response->transfer_function();
    const auto linear_transfer = expected.response->transfer_function();
    for (std::size_t j = 0; j < transfer.size(); j += 64)
      EXPECT_LT(std::abs(transfer[j] - linear_transfer[j]), 1e-4 * std::abs(linear_transfer[j]));
  }
}

// The reference soft clay at 0.3 g: the iteration converges with rows whose changes are those
// of every layer and bin, its G and D at every bin within its bound of the fixed point's, G
// rising and D falling with frequency as the strain shape falls, every property the
// propagations used seen by the check, and at high frequency less damping than the
// equivalent-linear method's.
TEST(FrequencyDependent, TheReferenceClayConvergesWithinItsBoundAtEveryFrequency) {
  const Site site = read_site(soft_clay);
  AnalysisSettings equivalent = site.input.analysis;
  equivalent.max_iterations = 40;
  const Iterated equivalent_linear = iterate(site, equivalent);
  for (const StrainSpectrumForm form : {StrainSpectrumForm::ka02, StrainSpectrumForm::ko20}) {
    const std::string name = form == StrainSpectrumForm::ka02 ? "ka02" : "ko20";
    const AnalysisSettings settings = frequency_dependent(site, form);
    const Iterated run = iterate(site, settings);
    ASSERT_TRUE(run.converged) << name;
    const IterationRow& last = run.rows.back();
    EXPECT_LT(last.error_bound, settings.tolerance) << name;
    EXPECT_LE(run.rows.size(), 25u) << name;  // measured 22 (ka02) and 18 (ko20)

    ColumnResponse& response = *run.response;
    const std::size_t bins = response.bins(), n = site.column.layers.size();
    const std::span<const LayerProperties> used = response.per_bin_properties();
    ASSERT_EQ(used.size(), n * bins) << name;
    std::vector<std::vector<double>> strains;
    const std::vector<StrainProperties> given =
        given_properties(site, settings, response, &strains);
    double change_modulus = 0, change_damping = 0;
    for (std::size_t i = 0; i < used.size(); ++i) {
      change_modulus =
          std::max(change_modulus, std::abs(given[i].modulus_ratio - used[i].modulus_ratio) /
                                       given[i].modulus_ratio);
      change_damping =
          std::max(change_damping, std::abs(given[i].damping - used[i].damping) / given[i].damping);
    }
    EXPECT_NEAR(change_modulus, last.change_modulus, 1e-7) << name;
    EXPECT_NEAR(change_damping, last.change_damping, 1e-7) << name;

    // The fixed point, iterated until its bound is 1e-9.
    AnalysisSettings tight = settings;
    tight.tolerance = 1e-9;
    tight.max_iterations = 100;
    const Iterated fixed = iterate(site, tight);
    ASSERT_TRUE(fixed.converged) << name;
    const double error = true_error(used, given, run, fixed);
    EXPECT_LE(error, last.error_bound) << name;
    EXPECT_GT(error, 0) << name;

    for (std::size_t m = 0; m < n; ++m) {
      const LayerProperties* row = used.data() + m * bins;
      for (std::size_t j = 2; j < bins; ++j) {
        ASSERT_GE(row[j].modulus_ratio, row[j - 1].modulus_ratio) << name << " layer " << m;
        ASSERT_LE(row[j].damping, row[j - 1].damping) << name << " layer " << m;
      }
      for (std::size_t j = 0; j < bins; ++j)
        ASSERT_TRUE(std::binary_search(run.checked.begin(), run.checked.end(),
                                       std::tuple(m, row[j].modulus_ratio, row[j].damping)))
            << name << " layer " << m << ", bin " << j;

      // What is reported: the curves at the last propagation's strains, bin 1 and between the
      // bins at 1, 5 and 10 Hz.
      const LayerResult& layer = run.layers[m];
      const CurveModel& curves = *site.column.layers[m].curves;
      EXPECT_EQ(layer.strain_max, response.peak_mid_strains()[m]);
      EXPECT_EQ(layer.modulus_ratio, curves.at(100 * strains[m][1]).modulus_ratio);
      EXPECT_EQ(layer.damping, curves.at(100 * strains[m][1]).damping);
      EXPECT_EQ(layer.at_frequencies[0].damping, layer.damping);
      for (std::size_t f = 0; f < frequency_dependent_hz.size(); ++f) {
        const double place = frequency_dependent_hz[f] / response.frequency_step();
        const auto j = static_cast<std::size_t>(place);
        const double w = place - static_cast<double>(j);
        const StrainProperties below = curves.at(100 * strains[m][j]),
                               above = curves.at(100 * strains[m][j + 1]);
        EXPECT_NEAR(layer.at_frequencies[f + 1].modulus_ratio,
                    below.modulus_ratio + w * (above.modulus_ratio - below.modulus_ratio), 1e-15);
        EXPECT_NEAR(layer.at_frequencies[f + 1].damping,
                    below.damping + w * (above.damping - below.damping), 1e-15);
      }
      // Sanity against the equivalent-linear method: less damping at 10 Hz, where the strain
      // is below the effective strain.
      EXPECT_LT(layer.at_frequencies[3].damping, equivalent_linear.layers[m].damping)
          << name << " layer " << m;
    }
  }
}

// Not only where it stops: at every iteration whose bound is below 5 % (a tolerance that would
// stop there), G and D at every bin, and the effective strains, lie within it of the fixed
// point's, on the smooth strain shape (ko20).
TEST(FrequencyDependent, TheBoundHoldsAtEveryIteration) {
  const Site site = read_site(soft_clay);
  AnalysisSettings settings = frequency_dependent(site, StrainSpectrumForm::ko20);
  AnalysisSettings tight = settings;
  tight.tolerance = 1e-9;
  tight.max_iterations = 100;
  const Iterated fixed = iterate(site, tight);
  ASSERT_TRUE(fixed.converged);
  int checked = 0;
  for (int last = 2; last <= 30; ++last) {
    settings.max_iterations = last;
    settings.tolerance = 0;
    const Iterated stopped = iterate(site, settings);
    const double bound = stopped.rows.back().error_bound;
    if (!(bound < 0.05)) continue;
    ++checked;
    const std::span<const LayerProperties> used = stopped.response->per_bin_properties();
    const std::vector<StrainProperties> given = given_properties(site, settings, *stopped.response);
    EXPECT_LE(true_error(used, given, stopped, fixed), bound) << "iteration " << last;
  }
  EXPECT_GE(checked, 8);
}

// A damping the complex modulus cannot take at a strain only the high frequencies reach (a
// table with 60 % damping about 3e-4 %, far below the effective strains): the frequency-
// dependent method refuses it through the check, where the equivalent-linear method never
// meets it.
TEST(FrequencyDependent, TheCheckSeesTheStrainOfEveryBin) {
  Site site = read_site(soft_clay);
  site.column.layers[0].model = CurveKind::curves;
  site.column.layers[0].curves = table_model({{1e-5, 1e-4, 3e-4, 1e-3, 1e-2, 1e-1, 1},
                                              {1, 1, 1, 0.99, 0.9, 0.5, 0.1},
                                              {2, 2, 60, 3, 5, 10, 20}});
  AnalysisSettings equivalent = site.input.analysis;
  equivalent.max_iterations = 40;
  const Iterated equivalent_linear = iterate(site, equivalent);
  ASSERT_GT(equivalent_linear.layers[0].strain_eff, 1e-4);  // 1e-2 %, beyond the spike
  EXPECT_THROW(iterate(site, frequency_dependent(site, StrainSpectrumForm::ka02)),
               std::runtime_error);
}

// The Fourier amplitude spectrum of the record, |X| dt at the transform's bins.
std::vector<double> fas_of(const MotionRecord& record, std::size_t length) {
  RealTransform transform(length, RealTransform::Directions::forward_only);
  std::fill(transform.samples().begin(), transform.samples().end(), 0.0);
  std::copy(record.acceleration_g.begin(), record.acceleration_g.end(),
            transform.samples().begin());
  transform.forward();
  std::vector<double> fas;
  for (const std::complex<double> x : transform.spectrum()) fas.push_back(std::abs(x) * record.dt);
  return fas;
}

// A motion given as a spectrum: the iterations converge on the strains random vibration theory
// gives, the frequency-dependent method from the spectra of the layers' strains; at 1e-7 g the
// linear answer again.
TEST(FrequencyDependent, AMotionGivenAsASpectrumConverges) {
  for (const double pga : {0.3, 1e-7}) {
    const Site site = read_site(soft_clay, pga);
    const std::size_t length = transform_length(site.record.acceleration_g.size(), site.record.dt,
                                                site.column.travel_time());
    const std::vector<double> fas = fas_of(site.record, length);
    AnalysisSettings linear = site.input.analysis, equivalent = site.input.analysis;
    linear.method = Method::linear;
    equivalent.max_iterations = 40;
    const Iterated by_linear = iterate(site, linear, &fas);
    const Iterated by_equivalent = iterate(site, equivalent, &fas);
    const Iterated by_frequency =
        iterate(site, frequency_dependent(site, StrainSpectrumForm::ka02), &fas);
    ASSERT_TRUE(by_equivalent.converged && by_frequency.converged) << pga;
    for (std::size_t m = 0; m < site.column.layers.size(); ++m) {
      const double strain = by_frequency.layers[m].strain_max;
      EXPECT_GT(strain, 0);
      if (pga < 1e-3) {
        EXPECT_LT(relative(strain, by_linear.layers[m].strain_max), 1e-5);
        EXPECT_LT(relative(by_equivalent.layers[m].strain_max, by_linear.layers[m].strain_max),
                  1e-5);
      } else {
        EXPECT_LT(by_frequency.layers[m].at_frequencies[3].damping,
                  by_equivalent.layers[m].damping);
        EXPECT_LT(by_equivalent.layers[m].modulus_ratio, 0.9);  // the motion softens the clay
      }
    }
  }
}

}  // namespace
}  // namespace eqlin
