#include "eqlin/analysis_file.h"

#include <cctype>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "eqlin/input_error.h"
#include "test_support/temp_folder.h"

namespace eqlin {
namespace {

using test_support::ScopedTempDir;
using test_support::write_file;

// A valid file of two layers; cases change one part of it.
const std::string minimal_layers = R"([[layer]]
thickness = 2.0
vs = 140.0
unit_weight = 17.2
model = "darendeli"
plasticity_index = 30

[[layer]]
thickness = 4
vs = 350.0
unit_weight = 20.0
model = "menq"
)";
const std::string minimal_rest = R"(
[bedrock]
vs = 900.0
unit_weight = 22.5

[[motion]]
file = "record.at2"
)";

class AnalysisFileTest : public ::testing::Test {
 protected:
  SiteInput read(const std::string& text) {
    write_file(folder_.path() / "site.toml", text);
    return read_analysis_file(folder_.path() / "site.toml");
  }
  // The message of the InputError that reading `text` gives, without the folder.
  std::string error_of(const std::string& text) {
    try {
      read(text);
    } catch (const InputError& e) {
      std::string message = e.what();
      const std::string prefix = (folder_.path() / "").string();
      if (message.starts_with(prefix)) message.erase(0, prefix.size());
      return message;
    }
    return "no error";
  }
  ScopedTempDir folder_;
};

TEST_F(AnalysisFileTest, AppliesTheDocumentedDefaults) {
  const SiteInput site = read(minimal_layers + minimal_rest);
  EXPECT_EQ(site.title, "");
  EXPECT_FALSE(site.water_table.has_value());
  const AnalysisSettings& a = site.analysis;
  EXPECT_EQ(a.method, Method::equivalent_linear);
  EXPECT_EQ(a.strain_ratio, 0.65);
  EXPECT_EQ(a.tolerance, 0.01);
  EXPECT_EQ(a.max_iterations, 15);
  EXPECT_EQ(a.complex_modulus, ComplexModulus::dormieux);
  EXPECT_TRUE(a.discretize);
  EXPECT_EQ(a.max_frequency, 25.0);
  EXPECT_EQ(a.wave_fraction, 0.2);
  EXPECT_EQ(a.spectral_dampings, std::vector<double>{0.05});
  ASSERT_EQ(site.layers.size(), 2u);
  EXPECT_EQ(site.layers[0].plasticity_index, 30);
  EXPECT_EQ(site.layers[0].ocr, 1);
  EXPECT_EQ(site.layers[0].frequency, 1);
  EXPECT_EQ(site.layers[0].cycles, 10);
  EXPECT_EQ(site.layers[0].k0, 0.5);
  EXPECT_FALSE(site.layers[0].stress_mean.has_value());
  EXPECT_EQ(site.layers[1].thickness, 4.0);  // an integer where a number stands
  EXPECT_EQ(site.layers[1].uniformity_coefficient, 10);
  EXPECT_EQ(site.layers[1].d50_mm, 5);
  EXPECT_EQ(site.bedrock.damping, 0.02);
  EXPECT_EQ(site.bedrock.base, BaseKind::elastic);
  ASSERT_EQ(site.motions.size(), 1u);
  EXPECT_EQ(site.motions[0].file, folder_.path() / "record.at2");
  EXPECT_EQ(site.motions[0].name, "record");
  EXPECT_EQ(site.motions[0].scale, 1.0);
  EXPECT_EQ(site.motions[0].location, MotionLocation::outcrop);
}

TEST_F(AnalysisFileTest, ReadsEveryKeyGiven) {
  const SiteInput site = read(R"(title = "Soft clay"
water_table = 2.0
[analysis]
method = "linear"
magnitude = 7.5
tolerance = 0.001
max_iterations = 30
complex_modulus = "tavro"
discretize = false
max_frequency = 30.0
wave_fraction = 0.1
spectral_damping = 0.02
[[layer]]
thickness = 6.0
vs = 300.0
unit_weight = 19.5
model = "curves"
strain_pct = [0.0001, 0.01, 1.0]
modulus_ratio = [1.0, 0.9, 0.2]
damping_pct = [0.5, 2.0, 15.0]
[bedrock]
vs = 900.0
unit_weight = 22.5
damping = 0.01
base = "rigid"
[[motion]]
file = "a/b.AT2"
scale = 0.5
location = "within"
)");
  EXPECT_EQ(site.title, "Soft clay");
  EXPECT_EQ(site.water_table, 2.0);
  EXPECT_EQ(site.analysis.method, Method::linear);
  EXPECT_DOUBLE_EQ(site.analysis.strain_ratio, 0.65);  // (7.5 - 1) / 10
  EXPECT_EQ(site.analysis.complex_modulus, ComplexModulus::tavro);
  EXPECT_FALSE(site.analysis.discretize);
  EXPECT_EQ(site.layers[0].model, CurveKind::curves);
  EXPECT_EQ(site.layers[0].table.damping_pct, (std::vector<double>{0.5, 2.0, 15.0}));
  EXPECT_EQ(site.bedrock.base, BaseKind::rigid);
  EXPECT_EQ(site.motions[0].name, "b");
  EXPECT_EQ(site.motions[0].location, MotionLocation::within);
}

struct BadFile {
  const char* why;
  std::string text;
  std::string message;
};

std::string with_layer_key(const std::string& line) {
  return "[[layer]]\nthickness = 2.0\nvs = 140.0\nunit_weight = 17.2\nmodel = \"darendeli\"\n" +
         line + "\n" + minimal_rest;
}

class AnalysisFileErrors : public AnalysisFileTest,
                           public ::testing::WithParamInterface<BadFile> {};

TEST_P(AnalysisFileErrors, NameTheFileLineKeyAndWhatIsWrong) {
  EXPECT_EQ(error_of(GetParam().text), GetParam().message) << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AnalysisFileErrors,
    ::testing::Values(
        BadFile{"misspelt key", with_layer_key("plastcity_index = 30"),
                "site.toml:6: layer 1: unknown key 'plastcity_index' (did you mean "
                "'plasticity_index'?)"},
        BadFile{"nothing near", "[analysis]\nzzz = 1\n" + minimal_layers + minimal_rest,
                "site.toml:2: analysis: unknown key 'zzz'"},
        BadFile{"top level", "titel = \"x\"\n" + minimal_layers + minimal_rest,
                "site.toml:1: unknown key 'titel' (did you mean 'title'?)"},
        BadFile{"another model's key", with_layer_key("d50_mm = 3.0"),
                "site.toml:6: layer 1: key 'd50_mm' does not apply to model \"darendeli\""},
        BadFile{"damping on a table",
                "[[layer]]\nthickness = 2.0\nvs = 140.0\nunit_weight = 17.2\nmodel = \"curves\"\n"
                "damping = 0.05\nstrain_pct = [0.001, 1.0]\nmodulus_ratio = [1.0, 0.5]\n"
                "damping_pct = [1.0, 10.0]\n" +
                    minimal_rest,
                "site.toml:6: layer 1: key 'damping' does not apply to model \"curves\""},
        BadFile{"missing key",
                "[[layer]]\nthickness = 2.0\nunit_weight = 17.2\nmodel = \"menq\"\n" + minimal_rest,
                "site.toml:1: layer 1: missing key 'vs'"},
        BadFile{"wrong type",
                "[[layer]]\nthickness = \"2 m\"\nvs = 140.0\nunit_weight = 17.2\n"
                "model = \"menq\"\n" +
                    minimal_rest,
                "site.toml:2: layer 1: thickness must be a number, not a string"},
        BadFile{"integer wanted",
                "[analysis]\nmax_iterations = 15.5\n" + minimal_layers + minimal_rest,
                "site.toml:2: analysis: max_iterations must be an integer, not a number"},
        BadFile{"negative thickness",
                "[[layer]]\nthickness = -2.0\nvs = 140.0\nunit_weight = 17.2\n"
                "model = \"menq\"\n" +
                    minimal_rest,
                "site.toml:2: layer 1: thickness must be positive (got -2)"},
        BadFile{"zero vs",
                "[[layer]]\nthickness = 2.0\nvs = 0\nunit_weight = 17.2\n"
                "model = \"menq\"\n" +
                    minimal_rest,
                "site.toml:3: layer 1: vs must be positive (got 0)"},
        BadFile{"strains not increasing",
                "[[layer]]\nthickness = 2.0\nvs = 140.0\nunit_weight = 17.2\nmodel = \"curves\"\n"
                "strain_pct = [0.001, 0.1, 0.01]\nmodulus_ratio = [1.0, 0.5, 0.4]\n"
                "damping_pct = [1.0, 10.0, 12.0]\n" +
                    minimal_rest,
                "site.toml:6: layer 1: strain_pct must increase (0.1 then 0.01)"},
        BadFile{"table lengths",
                "[[layer]]\nthickness = 2.0\nvs = 140.0\nunit_weight = 17.2\nmodel = \"curves\"\n"
                "strain_pct = [0.001, 0.1]\nmodulus_ratio = [1.0, 0.5, 0.4]\n"
                "damping_pct = [1.0, 10.0]\n" +
                    minimal_rest,
                "site.toml:6: layer 1: strain_pct, modulus_ratio and damping_pct must hold as many "
                "values as each other (2, 3, 2)"},
        BadFile{"ratio and magnitude",
                "[analysis]\nstrain_ratio = 0.6\nmagnitude = 6.5\n" + minimal_layers + minimal_rest,
                "site.toml:3: analysis: magnitude and strain_ratio are both given; give one of "
                "them"},
        BadFile{"unknown choice",
                "[analysis]\ncomplex_modulus = \"kelvin\"\n" + minimal_layers + minimal_rest,
                "site.toml:2: analysis: complex_modulus must be one of \"dormieux\", \"seed\", "
                "\"kramer\", \"tavro\", not \"kelvin\""},
        BadFile{"linear without damping",
                "[[layer]]\nthickness = 2.0\nvs = 140.0\nunit_weight = 17.2\nmodel = \"linear\"\n" +
                    minimal_rest,
                "site.toml:1: layer 1: model \"linear\" needs the key 'damping'"},
        BadFile{"no layers", minimal_rest, "site.toml: no [[layer]]: give at least one layer"},
        BadFile{"no motion", minimal_layers + "[bedrock]\nvs = 900.0\nunit_weight = 22.5\n",
                "site.toml: no [[motion]]: give at least one motion"},
        BadFile{"two motions of one name",
                minimal_layers + minimal_rest + "[[motion]]\nfile = \"other/record.AT2\"\n",
                "site.toml:20: two motions are named \"record\" (the other at line 18): their "
                "results would share a folder; give one a name"},
        BadFile{"scale and target_pga_g",
                minimal_layers + minimal_rest + "scale = 2.0\ntarget_pga_g = 0.3\n",
                "site.toml:21: motion 1: target_pga_g and scale are both given; give one of "
                "them"},
        BadFile{"target_pga_g beyond 10 g", minimal_layers + minimal_rest + "target_pga_g = 98.0\n",
                "site.toml:20: motion 1: target_pga_g must be above 0 and at most 10 g (got 98)"},
        BadFile{"a name with a path", minimal_layers + minimal_rest + "name = \"a/b\"\n",
                "site.toml:20: motion 1: name \"a/b\" holds a path separator"},
        BadFile{"a name of a suite file",
                minimal_layers + minimal_rest + "name = \"suite_x.csv\"\n",
                "site.toml:20: motion 1: name \"suite_x.csv\" cannot be the motion's folder among "
                "the results"},
        BadFile{"a group that cannot name a file",
                minimal_layers + minimal_rest + "group = \"0.1 g\"\n",
                "site.toml:20: motion 1: group must be letters, digits, '-', '_' or '.' (it names "
                "suite_GROUP.csv), not \"0.1 g\""},
        BadFile{"units unknown", minimal_layers + minimal_rest + "units = \"gal\"\n",
                "site.toml:20: motion 1: units must be one of \"g\", \"m/s2\", \"cm/s2\", not "
                "\"gal\""},
        BadFile{"depth below the column", minimal_layers + minimal_rest + "depth_m = 7.0\n",
                "site.toml:20: motion 1: depth_m must be from 0 to the column's 6 m (got 7)"},
        BadFile{"depth on a rigid base",
                minimal_layers + "[bedrock]\nvs = 900.0\nunit_weight = 22.5\nbase = \"rigid\"\n" +
                    "[[motion]]\nfile = \"record.at2\"\ndepth_m = 2.0\n",
                "site.toml:19: motion 1: depth_m does not apply on a rigid base: the record is the "
                "base's own motion"},
        BadFile{"depth in the nonlinear method",
                "[analysis]\nmethod = \"nonlinear\"\n" + minimal_layers + minimal_rest +
                    "depth_m = 2.0\n",
                "site.toml:22: motion 1: depth_m must be the top of the bedrock (6 m) in the "
                "nonlinear method: a motion within the column needs the equivalent-linear method "
                "to be taken to the base"},
        BadFile{"an output depth twice",
                minimal_layers + minimal_rest + "[output]\ndepths = [1.0, 3.0, 1.0]\n",
                "site.toml:21: output: depths holds 1 m twice"},
        BadFile{"periods that do not increase",
                "[analysis]\nperiods = [0.1, 0.5, 0.5]\n" + minimal_layers + minimal_rest,
                "site.toml:2: analysis: periods must increase (0.5 then 0.5)"},
        BadFile{
            "a spectral damping twice",
            "[analysis]\nspectral_damping = [0.05, 0.02, 0.05]\n" + minimal_layers + minimal_rest,
            "site.toml:2: analysis: spectral_damping holds 5pct twice"},
        BadFile{"strength and friction angle",
                "[[layer]]\nthickness = 2.0\nvs = 140.0\nunit_weight = 17.2\nmodel = "
                "\"darendeli\"\nshear_strength_kpa = 50.0\nfriction_angle_deg = 30.0\n" +
                    minimal_rest,
                "site.toml:7: layer 1: friction_angle_deg and shear_strength_kpa are both given; "
                "give one of them"},
        BadFile{"not TOML", "[analysis\n",
                "site.toml:1: Error while parsing table header: "
                "expected ']', saw '\\n'"}),
    [](const ::testing::TestParamInfo<BadFile>& info) {
      std::string name = info.param.why;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST_F(AnalysisFileTest, AMissingFileIsAnInputError) {
  EXPECT_THAT(
      [&] { read_analysis_file(folder_.path() / "absent.toml"); },
      ::testing::ThrowsMessage<InputError>(::testing::HasSubstr("absent.toml: no such file")));
}

}  // namespace
}  // namespace eqlin
