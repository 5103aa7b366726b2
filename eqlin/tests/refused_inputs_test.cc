// Inputs that cannot give a sound answer, and the guards that keep them from running out of
// memory, from undefined conversions and from reporting non-finite or zero results as success.

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "eqlin/column.h"
#include "eqlin/column_response.h"
#include "eqlin/konno_ohmachi.h"
#include "eqlin/run_eqlin.h"
#include "eqlin/site_analysis.h"
#include "eqlin/tests/eqlin_run.h"
#include "eqlin/time/band_limited.h"
#include "test_support/temp_folder.h"

namespace eqlin {
namespace {

using test_support::ScopedTempDir;
using test_support::write_file;

// A record of `samples` samples of a decaying sine at `dt`, in the AT2 layout, with the count
// line `count_line` (the fourth line).
std::string record_text(int samples, const std::string& count_line) {
  std::string text = "HEADER\nA RECORD\nUNITS OF G\n" + count_line + "\n";
  for (int i = 0; i < samples; ++i) {
    char value[32];
    std::snprintf(value, sizeof value, " %.7E\n", 0.2 * std::sin(0.3 * i) * std::exp(-0.005 * i));
    text += value;
  }
  return text;
}

// The analysis file: `analysis` under [analysis] (line 2 on), one layer `layer`, on rock.
std::string site_text(const std::string& analysis, const std::string& layer,
                      const std::string& motion = "m.at2") {
  return "[analysis]\n" + analysis + "\n[[layer]]\n" + layer +
         "\n[bedrock]\nvs = 800.0\nunit_weight = 22.0\n[[motion]]\nfile = \"" + motion + "\"\n";
}

const std::string darendeli =
    "thickness = 10.0\nvs = 150.0\nunit_weight = 18.0\n"
    "model = \"darendeli\"\nplasticity_index = 20";
const std::string linear =
    "thickness = 10.0\nvs = 150.0\nunit_weight = 18.0\n"
    "model = \"linear\"\ndamping = 0.05";

struct Refused {
  const char* name;
  std::string site;
  std::string record;   // m.at2
  std::string message;  // the end of the one line on standard error
};

std::vector<Refused> refused_cases() {
  const std::string plain = record_text(1000, "NPTS=  1000, DT= .01000 SEC");
  const auto with_count = [](const std::string& count_line) {
    return record_text(1000, count_line);
  };
  return {
      // Memory: the split's settings or a layer that ask for more computed layers than a
      // column may hold are named before anything is allocated.
      {"wave_fraction_tiny", site_text("wave_fraction = 1e-9", darendeli), plain,
       "site.toml:2: analysis: wave_fraction 1e-09 gives 1666666667 sublayers, more than the "
       "100000 computed layers a column may hold"},
      {"max_frequency_many_sublayers",
       site_text("max_frequency = 10000",
                 "thickness = 1000.0\nvs = 150.0\nunit_weight = 18.0\nmodel = \"linear\"\n"
                 "damping = 0.05"),
       plain,
       "site.toml:2: analysis: max_frequency 10000 Hz gives 333334 sublayers, more than the "
       "100000 computed layers a column may hold"},
      {"layer_many_sublayers",
       site_text("",
                 "thickness = 10000.0\nvs = 1.0\nunit_weight = 18.0\nmodel = \"linear\"\n"
                 "damping = 0.05"),
       plain,
       "site.toml:3: layer 1: thickness 10000 m at vs 1 m/s needs 1250000 sublayers (1250000 in "
       "the column), more than the 100000 computed layers a column may hold"},
      // 50,000 computed layers under 65,536 bins: about 73 GiB.
      {"frequency_domain_memory",
       site_text("method = \"linear\"",
                 "thickness = 400.0\nvs = 1.0\nunit_weight = 18.0\nmodel = \"linear\"\n"
                 "damping = 0.05"),
       plain,
       "m.at2: the analysis of its 1000 samples at 0.01 s on 50000 computed layers would take "
       "about 73.25 GiB, more than the 16 GiB a motion may take"},
      // 1 s in steps of 1e-6 s: a million steps a sample, 48 GiB of band-limited record.
      {"time_domain_memory", site_text("method = \"nonlinear\"\ntime_step = 1e-6", linear),
       record_text(1000, "NPTS=  1000, DT= 1.0 SEC"),
       "m.at2: the analysis of its 1000 samples at 1 s on 9 computed layers would take about "
       "48.49 GiB, more than the 16 GiB a motion may take"},
      // Damping the complex modulus cannot take: the small-strain damping of a layer so thin
      // that its mean stress nearly vanishes, and a Dmin near 0.5 that the strain raises past it.
      {"thin_layer_damping",
       site_text("",
                 "thickness = 1e-9\nvs = 140.0\nunit_weight = 17.2\nmodel = \"darendeli\"\n"
                 "plasticity_index = 30"),
       plain,
       "site.toml:3: layer 1 (computed layer 1): at small strains its curves give a damping of "
       "1084 %, outside the 0 to below 50 % a complex modulus can take"},
      {"damping_raised_past_half", site_text("", darendeli + "\ndamping = 0.45"), plain,
       "site.toml:3: layer 1 (computed layer 7): at the effective strain 0.02867 % its curves "
       "give a damping of 50.27 %, outside the 0 to below 50 % a complex modulus can take"},
      // Values no site has, which would give infinities or zeros.
      {"vs_huge",
       site_text("",
                 "thickness = 10.0\nvs = 1e308\nunit_weight = 18.0\n"
                 "model = \"linear\"\ndamping = 0.05"),
       plain, "site.toml:5: layer 1: vs must be from 1 to 1e7 m/s (got 1e+308)"},
      {"max_frequency_huge", site_text("max_frequency = 1e30", darendeli), plain,
       "site.toml:2: analysis: max_frequency must be at most 10000 Hz (got 1e+30)"},
      {"zero_record", site_text("", linear), "H\nH\nH\nNPTS= 3, DT= .01 SEC\n0.0\n0.0\n0.0\n",
       "m.at2: every sample is zero: the site's response would be zero and its spectral ratios "
       "undefined"},
      {"dt_tiny", site_text("", linear), with_count("NPTS=  1000, DT= 1e-300 SEC"),
       "m.at2:4: DT = 1e-300 s is outside the 1e-06 to 10 s a record's interval may be"},
      {"dt_huge", site_text("", linear), with_count("NPTS=  1000, DT= 1e300 SEC"),
       "m.at2:4: DT = 1e+300 s is outside the 1e-06 to 10 s a record's interval may be"},
      {"sample_huge", site_text("", linear), "H\nH\nH\nNPTS= 2, DT= .01 SEC\n0.1\n1e300\n",
       "m.at2:6: the sample 1e300 is beyond the 1e+06 (in either sign) a record may hold"},
      // A count line that is there but bad is named, not reported missing.
      {"npts_negative", site_text("", linear), with_count("NPTS=  -1000, DT= .01000 SEC"),
       "m.at2:4: NPTS must be a whole number of samples from 1 to 10000000, not '-1000'"},
      {"npts_fraction", site_text("", linear), with_count("NPTS=  1000.5, DT= .01000 SEC"),
       "m.at2:4: NPTS must be a whole number of samples from 1 to 10000000, not '1000.5'"},
      {"npts_beyond_64_bits", site_text("", linear),
       with_count("NPTS=  18446744073709551617, DT= .01000 SEC"),
       "m.at2:4: NPTS must be a whole number of samples from 1 to 10000000, not "
       "'18446744073709551617'"},
      // A scale that would take any record past the results' range.
      {"scale_beyond_a_thousand",
       "[analysis]\n[[layer]]\n" + linear +
           "\n[bedrock]\nvs = 800.0\nunit_weight = 22.0\n[[motion]]\nfile = \"m.at2\"\n"
           "scale = 1e300\n",
       plain, "scale must be other than 0 and at most 1000 in size (got 1e+300)"},
      {"dt_nan", site_text("", linear), with_count("NPTS=  1000, DT= nan SEC"),
       "m.at2:4: DT must be a finite number of seconds, not 'nan'"},
      {"dt_inf_numeric_form", site_text("", linear), with_count("1000   inf   NPTS, DT"),
       "m.at2:4: DT must be a finite number of seconds, not 'inf'"},
  };
}

class RefusedInputs : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedInputs, EndWithOneLineAndOneWritingNothing) {
  const Refused& c = GetParam();
  ScopedTempDir folder;
  write_file(folder.path() / "site.toml", c.site);
  write_file(folder.path() / "m.at2", c.record);
  const std::filesystem::path results = folder.path() / "out";
  const testing_run::EqlinRun r =
      testing_run::run({(folder.path() / "site.toml").string(), "-o", results.string()});
  const std::string& errors = r.err;
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(errors, ::testing::EndsWith(c.message + "\n"));
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  // Nothing at all, even where the input fails only while a motion runs: the results folder
  // the run made goes again.
  EXPECT_FALSE(std::filesystem::exists(results)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedInputs, ::testing::ValuesIn(refused_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Counts that pass every integer type come back as doubles or as errors, never as a
// conversion out of range (undefined; UBSan's float-cast-overflow names it).
TEST(CountConversions, SaturateOrThrowInsteadOfOverflowing) {
  AnalysisSettings settings;
  settings.max_frequency = 1e30;
  EXPECT_EQ(sublayers_wanted(10, 150, settings), std::ceil(10 / (0.2 * 150 / 1e30) * (1 - 1e-12)));
  EXPECT_EQ(sublayer_count(10, 150, settings), max_computed_layers + 1);
  settings.wave_fraction = 0;  // a largest thickness of 0: as many as can be
  EXPECT_EQ(sublayer_count(10, 150, settings), max_computed_layers + 1);
  EXPECT_THROW(transform_length(4000, 1e-300, 0.1), std::length_error);
  EXPECT_THROW(transform_length(4000, 0.01, std::numeric_limits<double>::infinity()),
               std::length_error);
  EXPECT_THROW(time::steps_per_sample(0.01, 1e-300), std::length_error);
  EXPECT_THROW(time::steps_per_sample(0.01, 0), std::length_error);
  EXPECT_THROW(time::padded_length(4000, 1e-300), std::length_error);
  EXPECT_THROW(time::smooth_length(std::numeric_limits<std::size_t>::max() - 1), std::length_error);
  // A frequency step so fine that the window's ends pass every bin index.
  const std::vector<double> amplitude(101, 1.0);
  const std::vector<double> centres = {1.0};
  EXPECT_EQ(konno_ohmachi(amplitude, 1e-300, centres).front(), 0.0);
}

TEST(MotionMemory, WorkersAreAsManyAsTheAvailableMemoryHolds) {
  struct Case {
    unsigned wanted;
    double per_motion, available;
    unsigned expected;
  } cases[] = {
      {8, 1e9, 4.5e9, 4},  // four fit
      {8, 1e9, 1e12, 8},   // all fit
      {8, 1e10, 1e9, 1},   // not one fits: one all the same (the budget is the refusal)
      {8, 1e9, 0, 8},      // the machine's memory unknown
      {0, 1e9, 1e12, 1},   // at least one
      {3, 0, 1e9, 3},      // nothing to hold
  };
  for (const Case& c : cases)
    EXPECT_EQ(workers_within_memory(c.wanted, c.per_motion, c.available), c.expected)
        << c.wanted << " workers of " << c.per_motion << " bytes in " << c.available;
  EXPECT_GT(available_memory_bytes(), 0.0);
}

// The estimate against peaks measured with /usr/bin/time (maximum resident set) on 10 and 40
// linear layers under a 1,000,000-sample record, the spectra band-limited (664,180 and
// 1,401,636 KiB; 396,800 and 1,134,352 read piecewise-linear): an upper bound within 10 %.
TEST(MotionMemory, TheFrequencyDomainEstimateBoundsTheMeasuredPeak) {
  const auto column_of = [](std::size_t layers) {
    Column column;
    for (std::size_t m = 0; m < layers; ++m) {
      ComputedLayer layer;
      layer.top = static_cast<double>(m), layer.thickness = 1, layer.vs = 200;
      column.layers.push_back(std::move(layer));
    }
    return column;
  };
  const MotionRecord record(0.01, std::vector<double>(1'000'000), "long.at2");
  AnalysisSettings settings;
  for (const auto& [layers, measured_kib] : {std::pair{10u, 664180.0}, {40u, 1401636.0}}) {
    const double estimate = motion_memory_bytes(column_of(layers), settings, record);
    EXPECT_GT(estimate, measured_kib * 1024) << layers << " layers";
    EXPECT_LT(estimate, 1.1 * measured_kib * 1024) << layers << " layers";
  }
}

TEST(FiniteResults, ANonFiniteValueNamesTheMotionAndTheQuantity) {
  const auto sound = [] {
    MotionResult result;
    result.layers.resize(3);
    result.profile = {{0, 0.3, 0, 0, 0.01}, {5, 0.25, 1e-4, 2.0, 0.005}};
    result.spectra = {{0.01, 1.0}, {0.05}, {{0.2, 0.4}}, {{0.3, 0.8}}};
    result.transfer_abs = {1.0, 1.5};
    result.frequency_step_hz = 0.05;
    result.surface_g = {0.0, 0.1, -0.2};
    return result;
  };
  const MotionRecord record(0.01, {0.1, 0.2, 0.1}, "m.at2");
  EXPECT_NO_THROW(require_finite_results(sound(), record));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    void (*spoil)(MotionResult&, double);
    double value;
    const char* message;
  } cases[] = {
      {[](MotionResult& r, double v) { r.layers[2].damping = v; }, nan,
       "m.at2: the analysis gives a damping that is not finite (nan) in computed layer 3"},
      {[](MotionResult& r, double v) { r.layers[1].stress_max_kpa = v; }, inf,
       "m.at2: the analysis gives a peak stress that is not finite (inf) in computed layer 2"},
      {[](MotionResult& r, double v) { r.profile[1].stress_max_kpa = v; }, inf,
       "m.at2: the analysis gives a peak stress that is not finite (inf) at depth 5 m"},
      {[](MotionResult& r, double v) { r.spectra.input_psa_g[0][0] = v; }, 0.0,
       "m.at2: the analysis gives an input spectral acceleration of 0 at period 0.01 s, where "
       "the spectral ratio is undefined"},
      {[](MotionResult& r, double v) { r.spectra.surface_psa_g[0][1] = v; }, -nan,
       "m.at2: the analysis gives a surface spectral acceleration that is not finite (-nan) at "
       "period 1 s"},
      {[](MotionResult& r, double v) { r.transfer_abs[1] = v; }, inf,
       "m.at2: the analysis gives a transfer function that is not finite (inf) at 0.05 Hz"},
      {[](MotionResult& r, double v) { r.surface_g[2] = v; }, nan,
       "m.at2: the analysis gives a surface acceleration that is not finite (nan) at 0.02 s"},
  };
  for (const Case& c : cases) {
    MotionResult result = sound();
    c.spoil(result, c.value);
    EXPECT_THAT([&] { require_finite_results(result, record); },
                ::testing::ThrowsMessage<std::runtime_error>(::testing::StrEq(c.message)));
  }
}

}  // namespace
}  // namespace eqlin
