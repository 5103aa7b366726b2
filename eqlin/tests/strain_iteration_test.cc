#include "eqlin/strain_iteration.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eqlin/analysis_file.h"
#include "eqlin/column.h"
#include "eqlin/column_response.h"
#include "eqlin/motion_record.h"
#include "eqlin/site_analysis.h"
#include "eqlin/tests/csv_table.h"
#include "eqlin/tests/eqlin_run.h"
#include "test_support/temp_folder.h"

namespace eqlin {
namespace {

using test_support::read_file;
using test_support::ScopedTempDir;
using test_support::write_file;
using testing_csv::number;
using testing_csv::read_csv;
using testing_run::EqlinRun;
using testing_run::run;

constexpr double infinity = std::numeric_limits<double>::infinity();

double relative(double ours, double theirs) {
  return std::abs(ours / theirs - 1);
}

// A number as the analysis file takes it, every digit kept.
std::string text_of(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// F(x) = A x + b on three entries, A upper triangular with the eigenvalues -1.5, 0.9 and 0.2:
// the plain iteration grows by 1.5 a step, alternating in sign, and the 0.9 converges slowly.
std::array<double, 3> linear_map(const std::array<double, 3>& x) {
  return {-1.5 * x[0] + 0.4 * x[1] + 0.1 * x[2] + 1, 0.9 * x[1] + 0.3 * x[2] + 2, 0.2 * x[2] + 3};
}

// Anderson acceleration without truncation is GMRES on (I - A) x = b for a linear map (Walker
// & Ni 2011, theorem 2.2): with three differences kept it has the fixed point of three entries
// after four images, where the plain iteration has left it.
TEST(AndersonAcceleration, FindsTheFixedPointOfALinearMapThePlainIterationLeaves) {
  const double x2 = 3 / 0.8, x1 = (2 + 0.3 * x2) / 0.1, x0 = (1 + 0.4 * x1 + 0.1 * x2) / 2.5;
  const std::array<double, 3> fixed = {x0, x1, x2};
  const auto distance = [&](const std::array<double, 3>& x) {
    double largest = 0;
    for (int i = 0; i < 3; ++i) largest = std::max(largest, std::abs(x[i] - fixed[i]));
    return largest;
  };
  AndersonAcceleration anderson(3, 3);
  std::array<double, 3> x{};
  for (int step = 0; step < 5; ++step) {
    anderson.add(x, linear_map(x));
    anderson.next(x);
  }
  EXPECT_LT(distance(x), 1e-9 * distance({}));
  std::array<double, 3> plain{};
  for (int step = 0; step < 20; ++step) plain = linear_map(plain);
  EXPECT_GT(distance(plain), 10 * distance({}));
}

TEST(AndersonAcceleration, TakesThePlainStepFromOnePointAndAfterARestart) {
  AndersonAcceleration anderson(2, 4);
  const std::vector<double> a = {0, 0}, b = {1, 2}, c = {0.5, 0.25};
  std::vector<double> next(2);
  anderson.add(a, b);
  anderson.next(next);
  EXPECT_EQ(next, b);
  anderson.add(b, c);
  anderson.restart();
  EXPECT_EQ(anderson.points(), 0);
  anderson.add(c, a);
  anderson.next(next);
  EXPECT_EQ(next, a);
  // The same point again adds no difference (none to divide by): still the plain step.
  anderson.add(c, b);
  anderson.next(next);
  EXPECT_EQ(next, b);
}

// For F(x) = q x + 1 the secants give Banach's a-posteriori factors exactly: |x - x*| =
// |r| / (1 - q) and |F(x) - x*| = |q| |r| / (1 - q), also for an alternating map (q < 0).
TEST(FixedPointError, GivesBanachsFactorsForALinearMap) {
  for (const double q : {0.5, 0.9, -0.6, 1.0}) {
    FixedPointError error(5);
    const auto map = [&](const std::vector<double>& x) {
      return std::vector<double>{q * x[0] + 1, q * x[1] + 1};
    };
    const std::vector<double> first = {0, 0.5}, second = map(first);
    error.add(first, map(first));
    EXPECT_EQ(error.point_factor(), infinity) << "q " << q;
    error.add(second, map(second));
    if (q == 1) {  // a residual that does not change: no factor
      EXPECT_EQ(error.point_factor(), infinity);
      continue;
    }
    EXPECT_NEAR(error.point_factor(), 1 / (1 - q), 1e-12) << "q " << q;
    EXPECT_NEAR(error.image_factor(), std::abs(q) / (1 - q), 1e-12) << "q " << q;
  }
}

// The reference motion, El Centro 1940 (180).
const std::string el_centro = EQLIN_FIXTURES "/reference/IELC180.AT2";

std::string layer_text(double thickness, double vs, double unit_weight, const std::string& rest) {
  return "[[layer]]\nthickness = " + text_of(thickness) + "\nvs = " + text_of(vs) +
         "\nunit_weight = " + text_of(unit_weight) + "\n" + rest + "\n";
}

std::string site_text(const std::string& layers, double rock_vs, double pga_g, double tolerance,
                      int max_iterations) {
  return "water_table = 1.0\n[analysis]\nstrain_ratio = 0.65\ntolerance = " + text_of(tolerance) +
         "\nmax_iterations = " + std::to_string(max_iterations) + "\ndiscretize = false\n" +
         layers + "[bedrock]\nvs = " + text_of(rock_vs) +
         "\nunit_weight = 22.0\ndamping = 0.01\n[[motion]]\nfile = \"" + el_centro +
         "\"\ntarget_pga_g = " + text_of(pga_g) + "\n";
}

// 60 m of soft clay, Vs 90 to 260 m/s, a crust over normally consolidated clay: the plain
// iteration takes 240 to 410 propagations to its fixed point at 0.4 to 0.6 g, contracting by
// 0.94 a step, and after 15 its G is still 15 to 65 % off.
std::string deep_soft_clay(double pga_g, double tolerance = 0.01, int max_iterations = 40) {
  std::string layers;
  for (int i = 0; i < 18; ++i) {
    const int plasticity = i < 6 ? 50 : i < 12 ? 35 : 25;
    const double ocr = i == 0 ? 3.0 : i == 1 ? 1.5 : 1.0;
    layers += layer_text(i < 12 ? 3 : 4, 90 + 10 * i, 16 + 0.1 * i,
                         "model = \"darendeli\"\nplasticity_index = " + std::to_string(plasticity) +
                             "\nocr = " + text_of(ocr));
  }
  return site_text(layers, 760, pga_g, tolerance, max_iterations);
}

// 12 m of dense sand and gravel, Vs 280 to 450 m/s: the plain iteration contracts by 0.62 a
// step and stops at the change 0.01 with the effective strains 1.7 % off.
std::string stiff_shallow_sand(double pga_g) {
  const auto menq = [](double cu, double d50) {
    return "model = \"menq\"\nuniformity_coefficient = " + text_of(cu) +
           "\nd50_mm = " + text_of(d50);
  };
  return site_text(layer_text(2, 280, 19, menq(5, 1)) + layer_text(2, 320, 19.5, menq(5, 1)) +
                       layer_text(3, 360, 20, menq(10, 5)) + layer_text(3, 400, 20.5, menq(10, 5)) +
                       layer_text(2, 450, 21, menq(20, 10)),
                   1000, pga_g, 0.01, 40);
}

struct Site {
  SiteInput input;
  Column column;
  MotionRecord record;  // as scaled
};

Site read_site(const std::filesystem::path& file) {
  Site site{read_analysis_file(file), {}, {}};
  site.column = build_column(site.input, file.string());
  const MotionInput& motion = site.input.motions.front();
  site.record = read_motion_record(motion.file);
  const double scale = motion.target_pga_g
                           ? *motion.target_pga_g / peak_abs(site.record.acceleration_g)
                           : motion.scale;
  for (double& a : site.record.acceleration_g) a *= scale;
  return site;
}

// The fixed point by the plain iteration (the strains of one propagation give the properties
// of the next) until no effective strain changes by 1e-10 (relative): on these columns
// ||(I - F')^-1|| is 27 at most, so it lies within 3e-9 of the fixed point.
std::vector<LayerResult> plain_fixed_point(const Site& site) {
  const Column& column = site.column;
  const std::size_t n = column.layers.size();
  ColumnResponse response(
      column, site.record.acceleration_g, site.record.dt, MotionLocation::outcrop, column.depth(),
      site.input.analysis.complex_modulus,
      transform_length(site.record.acceleration_g.size(), site.record.dt, column.travel_time()));
  std::vector<LayerProperties> properties(n);
  for (std::size_t m = 0; m < n; ++m) properties[m] = {1, column.layers[m].curves->at(0).damping};
  std::vector<LayerResult> layers(n);
  for (int iteration = 0; iteration < 5000; ++iteration) {
    response.propagate(properties);
    double change = 0;
    for (std::size_t m = 0; m < n; ++m) {
      const double strain = site.input.analysis.strain_ratio * response.peak_mid_strains()[m];
      const StrainProperties at = column.layers[m].curves->at(100 * strain);
      change = std::max(change, relative(strain, layers[m].strain_eff));
      layers[m] = {response.peak_mid_strains()[m], strain, at.modulus_ratio, at.damping};
      properties[m] = {at.modulus_ratio, at.damping};
    }
    if (change < 1e-10) return layers;
  }
  ADD_FAILURE() << "the plain iteration did not reach its fixed point";
  return layers;
}

// The largest relative error of the strains, G and D against the fixed point's.
double error_against(const std::vector<LayerResult>& layers,
                     const std::vector<LayerResult>& fixed) {
  double error = 0;
  for (std::size_t m = 0; m < fixed.size(); ++m)
    error = std::max({error, relative(layers[m].strain_eff, fixed[m].strain_eff),
                      relative(layers[m].strain_max, fixed[m].strain_max),
                      relative(layers[m].modulus_ratio, fixed[m].modulus_ratio),
                      relative(layers[m].damping, fixed[m].damping)});
  return error;
}

MotionResult analyse(const Site& site) {
  return analyse_motion(site.column, site.input.analysis, site.record, MotionLocation::outcrop);
}

// The engineer's cases: at the tolerance 0.01 the iteration stops within its bound of the fixed
// point (strains, G and D), in far fewer propagations than the plain iteration, and without
// oscillating: no change passes restart_growth (2) times the least before it, the growth past
// which the iteration does not build on a point (measured at most 1.6 on these columns).
TEST(StrainIteration, ReachesTheFixedPointWithinItsBoundWithoutOscillating) {
  struct Case {
    const char* name;
    std::string text;
    int most_iterations;  // measured 8, 6, 13, 14, 17; the plain iteration takes 79, 53, 356,
                          // 412, 242 to the same accuracy, its change below 0.01 does not
  } cases[] = {
      {"reference soft clay at 0.3 g", read_file(EQLIN_FIXTURES "/reference/soft_clay_0.3g.toml"),
       10},
      {"stiff shallow sand at 0.4 g", stiff_shallow_sand(0.4), 8},
      {"deep soft clay at 0.4 g", deep_soft_clay(0.4), 18},
      {"deep soft clay at 0.5 g", deep_soft_clay(0.5), 18},
      {"deep soft clay at 0.6 g", deep_soft_clay(0.6), 18},
  };
  ScopedTempDir folder;
  for (const Case& c : cases) {
    const std::filesystem::path file = folder.path() / "site.toml";
    std::string site_file = c.text;
    const std::string relative_motion = "file = \"IELC180.AT2\"";
    if (const auto at = site_file.find(relative_motion); at != std::string::npos)
      site_file.replace(at, relative_motion.size(), "file = \"" + el_centro + "\"");
    write_file(file, site_file);
    const Site site = read_site(file);
    const std::vector<LayerResult> fixed = plain_fixed_point(site);
    const MotionResult result = analyse(site);

    ASSERT_TRUE(result.converged) << c.name;
    EXPECT_LE(result.iteration_count, c.most_iterations) << c.name;
    const double bound = result.iterations.back().error_bound;
    EXPECT_LT(bound, site.input.analysis.tolerance) << c.name;
    EXPECT_LE(error_against(result.layers, fixed), bound) << c.name;
    // The reported G and D are the curves' at the reported effective strain.
    for (std::size_t m = 0; m < fixed.size(); ++m) {
      const StrainProperties at =
          site.column.layers[m].curves->at(100 * result.layers[m].strain_eff);
      EXPECT_EQ(result.layers[m].modulus_ratio, at.modulus_ratio) << c.name;
      EXPECT_EQ(result.layers[m].damping, at.damping) << c.name;
    }

    double least = infinity;
    for (const IterationRow& row : result.iterations) {
      const double change = std::max(row.change_modulus, row.change_damping);
      if (row.iteration > 2) {
        EXPECT_LE(change, 2 * least) << c.name << ", iteration " << row.iteration;
      }
      if (row.iteration > 1) least = std::min(least, change);
    }
  }
}

// Not only where it stops: at every iteration whose bound is below 5 % (a tolerance that would
// stop there), the strains, G and D stopped there lie within it. On this column the bound
// without its safety factor falls short by up to 1.9 times.
TEST(StrainIteration, TheBoundHoldsAtEveryIteration) {
  ScopedTempDir folder;
  write_file(folder.path() / "site.toml", deep_soft_clay(0.5, 1e-6));
  Site site = read_site(folder.path() / "site.toml");
  const std::vector<LayerResult> fixed = plain_fixed_point(site);
  const int iterations = analyse(site).iteration_count;
  int checked = 0;
  for (int last = 2; last <= iterations; ++last) {
    site.input.analysis.max_iterations = last;
    const MotionResult stopped = analyse(site);
    const double bound = stopped.iterations.back().error_bound;
    if (!(bound < 0.05)) continue;
    ++checked;
    EXPECT_LE(error_against(stopped.layers, fixed), bound) << "iteration " << last;
  }
  EXPECT_GE(checked, 8);
}

// The surface motion belongs to the propagation behind the reported strains: its PGA is the
// fixed point's within the bound.
TEST(StrainIteration, TheSurfaceMotionIsTheFixedPointsWithinTheBound) {
  ScopedTempDir folder;
  write_file(folder.path() / "site.toml", deep_soft_clay(0.5));
  const Site site = read_site(folder.path() / "site.toml");
  const MotionResult result = analyse(site);
  AnalysisSettings tight = site.input.analysis;
  tight.tolerance = 1e-9;
  tight.max_iterations = 100;
  const MotionResult fixed =
      analyse_motion(site.column, tight, site.record, MotionLocation::outcrop);
  ASSERT_TRUE(result.converged && fixed.converged);
  EXPECT_LE(relative(result.pga_surface_g, fixed.pga_surface_g),
            result.iterations.back().error_bound);
  EXPECT_LE(fixed.iteration_count, 40);
}

// The independent implementation's fixed point (iterated to 1e-5): at the tolerance 1e-5 within
// 5e-4, the differences of method its README states (its curves sampled at 701 strains, 3e-4;
// the coefficient of b, 1.5e-4); at the file's 0.01 within that and the bound.
TEST(StrainIteration, ReachesTheReferenceCasesFixedPoint) {
  const std::filesystem::path reference = EQLIN_FIXTURES "/reference";
  const auto expected = read_csv(reference / "soft_clay_0.3g.out" / "IELC180" / "layers.csv");
  ScopedTempDir folder;
  for (const double tolerance : {1e-5, 0.01}) {
    std::string text = read_file(reference / "soft_clay_0.3g.toml");
    text.replace(text.find("tolerance = 0.01"), 16, "tolerance = " + text_of(tolerance));
    text.replace(text.find("file = \"IELC180.AT2\""), 20, "file = \"" + el_centro + "\"");
    write_file(folder.path() / "site.toml", text);
    const Site site = read_site(folder.path() / "site.toml");
    const MotionResult result = analyse(site);
    ASSERT_TRUE(result.converged);
    ASSERT_EQ(result.layers.size(), expected.size());
    const double allowed = 5e-4 + result.iterations.back().error_bound;
    for (std::size_t m = 0; m < expected.size(); ++m) {
      EXPECT_LT(relative(100 * result.layers[m].strain_eff, number(expected[m], "strain_eff_pct")),
                allowed)
          << "tolerance " << tolerance << ", layer " << m + 1;
      EXPECT_LT(relative(result.layers[m].modulus_ratio, number(expected[m], "modulus_ratio")),
                allowed)
          << "tolerance " << tolerance << ", layer " << m + 1;
      EXPECT_LT(relative(100 * result.layers[m].damping, number(expected[m], "damping_pct")),
                allowed)
          << "tolerance " << tolerance << ", layer " << m + 1;
    }
  }
}

TEST(StrainIteration, TheLinearMethodPropagatesOnceWithTheSmallStrainProperties) {
  ScopedTempDir folder;
  write_file(folder.path() / "site.toml", deep_soft_clay(0.5));
  Site site = read_site(folder.path() / "site.toml");
  site.input.analysis.method = Method::linear;
  const MotionResult result = analyse(site);
  EXPECT_TRUE(result.converged);
  EXPECT_EQ(result.iteration_count, 0);
  EXPECT_TRUE(result.iterations.empty());
  for (std::size_t m = 0; m < result.layers.size(); ++m) {
    EXPECT_EQ(result.layers[m].modulus_ratio, 1);
    EXPECT_EQ(result.layers[m].damping, site.column.layers[m].curves->at(0).damping);
    EXPECT_GT(result.layers[m].strain_max, 0);
  }
}

// The first propagation's strains have nothing to be measured against: no bound. A motion so
// small that the curves give back the small-strain properties converges at the second.
TEST(StrainIteration, BoundsFromTheSecondIterationOn) {
  ScopedTempDir folder;
  write_file(folder.path() / "site.toml", deep_soft_clay(1e-7));
  const MotionResult tiny = analyse(read_site(folder.path() / "site.toml"));
  ASSERT_TRUE(tiny.converged);
  ASSERT_EQ(tiny.iteration_count, 2);
  EXPECT_EQ(tiny.iterations[0].error_bound, infinity);
  EXPECT_LT(tiny.iterations[1].error_bound, 1e-4);

  write_file(folder.path() / "site.toml", deep_soft_clay(0.5));
  const MotionResult strong = analyse(read_site(folder.path() / "site.toml"));
  EXPECT_EQ(strong.iterations[0].error_bound, infinity);
  EXPECT_LT(strong.iterations[1].error_bound, infinity);
}

// Out of iterations: the results of the last propagation are written, marked, and the run ends
// with 2.
TEST(StrainIteration, AMotionOutOfIterationsIsWrittenMarkedAndEndsWithTwo) {
  ScopedTempDir folder;
  write_file(folder.path() / "site.toml", deep_soft_clay(0.5, 0.01, 4));
  const EqlinRun r =
      run({(folder.path() / "site.toml").string(), "-o", (folder.path() / "out").string()});
  EXPECT_EQ(r.status, 2) << r.err;
  const auto summary = read_csv(folder.path() / "out" / "summary.csv");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0].at("converged"), "false");
  EXPECT_EQ(summary[0].at("iterations"), "4");
  EXPECT_EQ(read_csv(folder.path() / "out" / "IELC180" / "layers.csv").size(), 18u);
  EXPECT_EQ(read_csv(folder.path() / "out" / "IELC180" / "iterations.csv").size(), 4u);
}

// Every file the same, byte for byte, from run to run and on one worker or three.
TEST(StrainIteration, GivesTheSameBytesOnEveryRunAndWorkerCount) {
  ScopedTempDir folder;
  std::string text = deep_soft_clay(0.4);
  text += "name = \"at_0.4g\"\n[[motion]]\nfile = \"" + el_centro +
          "\"\ntarget_pga_g = 0.5\nname = \"at_0.5g\"\n[[motion]]\nfile = \"" + el_centro +
          "\"\ntarget_pga_g = 0.6\nname = \"at_0.6g\"\n";
  write_file(folder.path() / "site.toml", text);
  const auto run_into = [&](const std::string& out, const std::string& workers) {
    const EqlinRun r = run({(folder.path() / "site.toml").string(), "-o",
                            (folder.path() / out).string(), "-j", workers});
    EXPECT_EQ(r.status, 0) << r.err;
  };
  run_into("first", "1");
  run_into("again", "1");
  run_into("three", "3");
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path() / "first")) {
    if (!entry.is_regular_file()) continue;
    const std::filesystem::path part =
        std::filesystem::relative(entry.path(), folder.path() / "first");
    if (part.filename().string().starts_with(".eqlin")) continue;
    ++files;
    const std::string bytes = read_file(entry.path());
    EXPECT_EQ(read_file(folder.path() / "again" / part), bytes) << part;
    EXPECT_EQ(read_file(folder.path() / "three" / part), bytes) << part;
  }
  EXPECT_GT(files, 10u);
}

}  // namespace
}  // namespace eqlin
