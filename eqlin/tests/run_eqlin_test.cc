/*
 * Drives whole eqlin runs through run() and judges them by exit status, console text and the files
 * they leave. The fixture's tests write variants of one two-motion site into a temporary folder,
 * run them and read the CSV results back to check scaling between motions, row counts and
 * iteration changes. The tests outside the fixture check the help and usage errors and compare a
 * stored case with independent results column by column. Throughout, status 0 means done, 1 an
 * input or usage error, and 2 a motion that did not converge.
 */
#include "eqlin/run_eqlin.h"

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "eqlin/tests/csv_table.h"
#include "eqlin/tests/eqlin_run.h"
#include "eqlin/tests/sine_record.h"
#include "test_support/temp_folder.h"

namespace eqlin {
namespace {

using test_support::read_file;
using test_support::ScopedTempDir;
using test_support::write_file;
using ::testing::HasSubstr;

using testing_run::EqlinRun;
using testing_run::run;

using testing_csv::number;
using testing_csv::read_csv;
using testing_csv::rows_at_periods;

// A short record: a decaying sine of 0.2 g.
std::string short_record(double peak_g) {
  // The error test searches this text for "NPTS=  1000", two spaces included, so the sample count
  // and that header layout are relied on below.
  return testing_records::decaying_sine_at2(peak_g, 1000, 0.005,
                                            "HEADER\nA SHORT RECORD\nUNITS OF G\n");
}

const std::string clay_site = R"(title = "Two clays"
[analysis]
max_iterations = 15
[[layer]]
thickness = 5.0
vs = 120.0
unit_weight = 16.5
model = "darendeli"
plasticity_index = 20
[[layer]]
thickness = 10.0
vs = 200.0
unit_weight = 18.0
model = "darendeli"
plasticity_index = 20
[bedrock]
vs = 800.0
unit_weight = 22.0
[[motion]]
file = "strong.at2"
[[motion]]
file = "weak.at2"
scale = 0.5
)";

class RunEqlinTest : public ::testing::Test {
 protected:
  // Both records hold the same samples, so the two motions differ only by name and by the scale of
  // 0.5 on the weak one. That lets a test compare their results as pure effects of scale.
  void SetUp() override {
    write_file(folder_.path() / "strong.at2", short_record(0.2));
    write_file(folder_.path() / "weak.at2", short_record(0.2));
  }
  std::filesystem::path path(const std::string& name) const { return folder_.path() / name; }
  // GoogleTest builds a new fixture object for each test, so no test sees the site.out of another
  // and checks that it is absent stay meaningful.
  ScopedTempDir folder_;
};

TEST_F(RunEqlinTest, WritesEveryResultBesideTheFileAndALinePerMotion) {
  write_file(path("site.toml"), clay_site);
  const EqlinRun r = run({path("site.toml").string()});
  // Status 0 also requires both motions to converge within the 15 iterations the site allows.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("strong: "));
  EXPECT_THAT(r.out, HasSubstr("weak: "));
  EXPECT_THAT(r.out, HasSubstr(" g surface"));
  const std::filesystem::path out = path("site.out");
  for (const char* motion : {"strong", "weak"})
    for (const char* file : {"layers.csv", "profile.csv", "spectra.csv", "transfer.csv",
                             "iterations.csv", "surface.at2", "fas.csv"})
      EXPECT_TRUE(std::filesystem::exists(out / motion / file)) << motion << "/" << file;

  const auto summary = read_csv(out / "summary.csv");
  ASSERT_EQ(summary.size(), 2u);
  EXPECT_EQ(summary[0].at("motion"), "strong");
  EXPECT_EQ(summary[1].at("scale"), "0.5");
  EXPECT_EQ(summary[0].at("converged"), "true");
  EXPECT_NEAR(number(summary[1], "pga_input_g"), 0.5 * number(summary[0], "pga_input_g"), 1e-12);

  // Computed layers: 5 m at 120 m/s splits into 6 of 0.8333 m, 10 m at 200 m/s into 7.
  const auto layers = read_csv(out / "strong" / "layers.csv");
  // 6 + 7 = 13 computed layers. Row 6 is therefore the first sublayer of the second clay, whose
  // top lies at 5 m, and the assertion guards the indexing up to row 12.
  ASSERT_EQ(layers.size(), 13u);
  EXPECT_EQ(layers[6].at("top_m"), "5");
  EXPECT_NEAR(number(layers[12], "thickness_m"), 10.0 / 7, 1e-12);
  const auto profile = read_csv(out / "strong" / "profile.csv");
  // 13 layers with two depths each, plus one row for the bedrock, give 27.
  ASSERT_EQ(profile.size(), 27u);  // each top and mid-depth, and the bedrock's top
  // The first row is the free surface, where shear stress and so strain vanish; the last lies at 5
  // + 10 = 15 m.
  EXPECT_EQ(profile.front().at("strain_max_pct"), "0");
  EXPECT_EQ(profile.back().at("depth_m"), "15");
  EXPECT_EQ(profile.back().at("disp_max_m"), "0");  // relative to the bedrock's top

  const auto suite = read_csv(out / "suite.csv");
  ASSERT_EQ(suite.size(), 117u);  // the 100 log-spaced and the design periods among them
  EXPECT_EQ(suite.front().at("period_s"), "0.01");
  EXPECT_EQ(suite.back().at("period_s"), "10");
  // Arias intensity and durations of the input halve and stay as the record's scale halves.
  EXPECT_NEAR(number(summary[1], "arias_input_m_s"), 0.25 * number(summary[0], "arias_input_m_s"),
              1e-12 * number(summary[0], "arias_input_m_s"));
  // Halving the acceleration multiplies its squared integral by 0.25 at every instant, so the
  // times at which the integral passes given shares of its total do not move.
  EXPECT_NEAR(number(summary[1], "d5_95_input_s"), number(summary[0], "d5_95_input_s"), 1e-9);
  EXPECT_GT(number(summary[0], "d5_95_surface_s"), number(summary[0], "d5_75_surface_s"));
  // fas.csv: the record's own transform length, up to the Nyquist frequency.
  const auto fas = read_csv(out / "strong" / "fas.csv");
  // A transform of 1000 real samples has 1000 / 2 + 1 = 501 frequencies, from 0 to 1 / (2 * 0.01
  // s) = 50 Hz. Padding to 1024 would give 513 rows instead.
  ASSERT_EQ(fas.size(), 501u);
  EXPECT_EQ(number(fas.back(), "frequency_hz"), 50);
  EXPECT_EQ(testing_csv::header_of(out / "strong" / "fas.csv"),
            "frequency_hz,input_fas_g_s,surface_fas_g_s,input_fas_smoothed_g_s,"
            "surface_fas_smoothed_g_s");
  // The surface spectrum of the AT2 file written is the one reported.
  EXPECT_THAT(read_file(out / "strong" / "surface.at2"), HasSubstr("NPTS= 1000, DT= 0.01 SEC\n"));
}

TEST_F(RunEqlinTest, AMotionThatDoesNotConvergeIsWrittenMarkedAndEndsWithTwo) {
  std::string text = clay_site;
  // 19 is the length of the text replaced. Two iterations are too few for the strong motion to
  // converge.
  text.replace(text.find("max_iterations = 15"), 19, "max_iterations = 2");
  write_file(path("site.toml"), text);
  const EqlinRun r =
      run({path("site.toml").string(), "-o", path("elsewhere").string(), "--verbose"});
  // Failing to converge is not treated as an input error: the results are still written, and the
  // summary row carries the mark.
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.out, HasSubstr("strong: iteration 2, change G"));
  EXPECT_THAT(r.out, HasSubstr("(NOT CONVERGED)"));
  EXPECT_THAT(r.err, HasSubstr("did not converge within 2 iterations"));
  const auto summary = read_csv(path("elsewhere") / "summary.csv");
  ASSERT_EQ(summary.size(), 2u);
  EXPECT_EQ(summary[0].at("converged"), "false");
  EXPECT_EQ(summary[0].at("iterations"), "2");
  // With -o given, the default folder beside the analysis file must not appear as well.
  EXPECT_FALSE(std::filesystem::exists(path("site.out")));
}

// The change an iteration reports is the largest over layers of |new - old| / new, for G and
// for D: the second iteration's, against the properties the first and the second give.
TEST_F(RunEqlinTest, TheChangeOfAnIterationIsRelativeToTheNewValue) {
  // Runs the site with the given iteration cap into a folder of its own, so that both results can
  // be read side by side. The status is not checked, because a run stopped this early may rightly
  // end with 2.
  const auto layers_after = [&](int iterations) {
    std::string text = clay_site;
    text.replace(text.find("max_iterations = 15"), 19,
                 "max_iterations = " + std::to_string(iterations));
    const std::string name = "after" + std::to_string(iterations);
    write_file(path(name + ".toml"), text);
    run({path(name + ".toml").string(), "-o", path(name).string()});
    return read_csv(path(name) / "strong" / "layers.csv");
  };
  const auto first = layers_after(1), second = layers_after(2);
  ASSERT_EQ(first.size(), second.size());
  double change_modulus = 0, change_damping = 0;
  for (std::size_t m = 0; m < first.size(); ++m) {
    const auto change = [&](const char* column) {
      const double updated = number(second[m], column), old = number(first[m], column);
      // Dividing by the new value matters: a ratio falling from 0.8 to 0.5 is a change of 0.3 /
      // 0.5 = 0.6, whereas dividing by the old value would give 0.375.
      return std::abs(updated - old) / updated;
    };
    change_modulus = std::max(change_modulus, change("modulus_ratio"));
    change_damping = std::max(change_damping, change("damping_pct"));
  }
  // Row 1 is the second iteration, the step from the first run's properties to the second's.
  const auto iterations = read_csv(path("after2") / "strong" / "iterations.csv");
  ASSERT_EQ(iterations.size(), 2u);
  // layers.csv holds every digit, so the two agree to rounding.
  EXPECT_NEAR(number(iterations[1], "max_change_modulus"), change_modulus, 1e-12);
  EXPECT_NEAR(number(iterations[1], "max_change_damping"), change_damping, 1e-12);
}

TEST_F(RunEqlinTest, InputErrorsWriteOneLineAndNothingElse) {
  // Offsets are searched in the unedited clay_site. The last case replaces weak.at2 first because
  // it lies after strong.at2, so the longer name put there does not shift the offset of the second
  // replacement.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {clay_site + "[bedrok]\n", "site.toml:24: unknown key 'bedrok' (did you mean 'bedrock'?)"},
      {std::string(clay_site).replace(clay_site.find("weak.at2"), 8, "absent.at2"),
       "absent.at2: no such file"},
      {std::string(clay_site).replace(clay_site.find("weak.at2"), 8, "bad.at2"),
       "bad.at2:204: NPTS = 2000 but the file holds 1000 samples"},
      // Both motions unreadable, read on several processors: the first in the file is named.
      {std::string(clay_site)
           .replace(clay_site.find("weak.at2"), 8, "absent.at2")
           .replace(clay_site.find("strong.at2"), 10, "bad.at2"),
       "bad.at2:204: NPTS = 2000 but the file holds 1000 samples"},
  };
  std::string bad = short_record(0.1);
  // Only the header's count changes, so it promises 2000 samples over data that still holds 1000.
  bad.replace(bad.find("NPTS=  1000"), 11, "NPTS=  2000");
  write_file(path("bad.at2"), bad);
  for (const Case& c : cases) {
    write_file(path("site.toml"), c.text);
    const EqlinRun r = run({"-j", "4", path("site.toml").string()});
    EXPECT_EQ(r.status, 1);
    // Only the end is compared, as the message may begin with the temporary folder's path.
    // Together with the count of one line end, this rules out further lines before it.
    EXPECT_THAT(r.err, ::testing::EndsWith(c.message + "\n"));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(path("site.out"))) << c.message;
  }
}

// Every key's line of the help comes from the key table, and its test checks them
// (eqlin/input/tests/analysis_keys_test.cc); here the help as the command gives it.
TEST(RunEqlin, HelpShowsTheUsageAndTheKeys) {
  const EqlinRun r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("Usage: eqlin [options] FILE.toml"));
  EXPECT_THAT(r.out, HasSubstr("The analysis file (TOML; SI units; defaults in brackets):"));
  // The pattern leaves the indent and column spacing free, so realigning the help does not break
  // the test.
  EXPECT_THAT(r.out, ::testing::ContainsRegex("\n +time_step +s"));
}

TEST(RunEqlin, UsageErrorsEndWithOne) {
  EXPECT_EQ(run({}).status, 1);
  EXPECT_EQ(run({"a.toml", "b.toml"}).status, 1);
  EXPECT_EQ(run({"--jobs", "0", "a.toml"}).status, 1);
  const EqlinRun r = run({"--frobnicate", "a.toml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "eqlin: unknown option '--frobnicate' (eqlin --help lists them)\n");
}

// The reference case: an independent implementation's results at the method's fixed point,
// against which the tolerances of the case's README hold (relative).
TEST(ReferenceCase, SoftClayAgreesWithTheIndependentResultsWithinTheirTolerances) {
  ScopedTempDir folder;
  const std::filesystem::path fixture = EQLIN_FIXTURES "/reference";
  const EqlinRun r =
      run({(fixture / "soft_clay_0.3g.toml").string(), "-o", folder.path().string()});
  // Status 0 also shows that the motion converged, without which a comparison at the fixed point
  // would mean little.
  ASSERT_EQ(r.status, 0) << r.err;
  const std::filesystem::path expected = fixture / "soft_clay_0.3g.out";
  // The difference is relative to the reference: 0.303 against 0.300 gives 0.01. A reference value
  // of zero yields infinity or NaN, and EXPECT_LT fails on both.
  const auto relative = [](double ours, double theirs) { return std::abs(ours / theirs - 1); };

  const auto summary = read_csv(folder.path() / "summary.csv");
  const auto summary_expected = read_csv(expected / "summary.csv");
  EXPECT_LT(
      relative(number(summary[0], "pga_surface_g"), number(summary_expected[0], "pga_surface_g")),
      0.02);
  EXPECT_LT(relative(number(summary[0], "pga_input_g"), number(summary_expected[0], "pga_input_g")),
            1e-6);

  const auto layers = read_csv(folder.path() / "IELC180" / "layers.csv");
  const auto layers_expected = read_csv(expected / "IELC180" / "layers.csv");
  ASSERT_EQ(layers.size(), layers_expected.size());
  for (std::size_t m = 0; m < layers.size(); ++m) {
    // Velocity goes with the square root of modulus, so 5% in modulus_ratio corresponds to about
    // 2.5% in vs_final_m_s: sqrt(1.05) is 1.0247.
    for (const auto& [column, tolerance] :
         {std::pair{"modulus_ratio", 0.05}, std::pair{"damping_pct", 0.03},
          std::pair{"strain_eff_pct", 0.10}, std::pair{"vs_final_m_s", 0.025},
          std::pair{"stress_max_kpa", 0.03}})
      EXPECT_LT(relative(number(layers[m], column), number(layers_expected[m], column)), tolerance)
          << column << ", layer " << m + 1;
  }

  // The reference's 100 periods are among ours (to its nine digits), with the design periods.
  const auto spectra = rows_at_periods(read_csv(folder.path() / "IELC180" / "spectra.csv"),
                                       read_csv(expected / "IELC180" / "spectra.csv"));
  const auto spectra_expected = read_csv(expected / "IELC180" / "spectra.csv");
  // Rows are compared by index below, which needs one row of ours for each reference period.
  ASSERT_EQ(spectra.size(), spectra_expected.size());
  for (std::size_t p = 0; p < spectra.size(); ++p) {
    const double period = number(spectra_expected[p], "period_s");
    // Periods outside 0.02 to 5 s are not compared; both limits themselves are.
    if (period < 0.02 || period > 5) continue;
    EXPECT_LT(
        relative(number(spectra[p], "surface_psa_g"), number(spectra_expected[p], "surface_psa_g")),
        0.05)
        << "T " << period;
  }
}

}  // namespace
}  // namespace eqlin
