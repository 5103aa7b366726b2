#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "eqlin/analysis_file.h"
#include "eqlin/column.h"
#include "eqlin/motion_record.h"
#include "eqlin/nonlinear_method.h"
#include "eqlin/real_transform.h"
#include "eqlin/run_eqlin.h"
#include "eqlin/site_analysis.h"
#include "eqlin/tests/csv_table.h"
#include "eqlin/tests/eqlin_run.h"
#include "eqlin/units.h"
#include "test_support/temp_folder.h"

namespace eqlin {
namespace {

using test_support::read_file;
using test_support::ScopedTempDir;
using test_support::write_file;
using ::testing::HasSubstr;
using testing_csv::header_of;
using testing_csv::number;
using testing_csv::read_csv;
using testing_csv::rows_at_periods;

using testing_run::EqlinRun;

EqlinRun run(const std::filesystem::path& file, const std::filesystem::path& output) {
  return testing_run::run({file.string(), "-o", output.string()});
}

std::string at2(const std::vector<double>& samples, double dt) {
  std::string text =
      "TEST RECORD\nmade by the test\nUNITS OF G\nNPTS=  " + std::to_string(samples.size()) +
      ", DT= " + std::to_string(dt) + " SEC\n";
  char value[32];
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::snprintf(value, sizeof value, " %.9E", samples[i]);
    text += value;
    if (i % 5 == 4 || i + 1 == samples.size()) text += "\n";
  }
  return text;
}

// Band-limited noise: unit amplitudes with random phases from `low_hz` to `high_hz` over the
// first `active_s` seconds (a Hann window), zeros after, so that the column comes to rest before
// the record ends; its peak is `peak_g`.
std::vector<double> quiet_ending_noise(std::size_t count, double dt, double active_s, double peak_g,
                                       double low_hz = 0.2, double high_hz = 15) {
  const auto active = static_cast<std::size_t>(active_s / dt);
  RealTransform transform(active);
  std::mt19937_64 random(20261225);
  std::uniform_real_distribution<double> phase(0, 2 * std::numbers::pi);
  const double df = 1 / (static_cast<double>(active) * dt);
  for (std::size_t j = 0; j < transform.spectrum().size(); ++j) {
    const double f = static_cast<double>(j) * df;
    transform.spectrum()[j] = f >= low_hz && f <= high_hz ? std::polar(1.0, phase(random)) : 0.0;
  }
  transform.inverse();
  std::vector<double> record(count, 0.0);
  double peak = 0;
  for (std::size_t k = 0; k < active; ++k) {
    const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(k) /
                                               static_cast<double>(active));
    record[k] = transform.samples()[k] * window;
    peak = std::max(peak, std::abs(record[k]));
  }
  for (double& a : record) a *= peak_g / peak;
  return record;
}

// |surface / input| of the records' discrete Fourier transforms, at k / (count dt).
std::vector<double> transfer_ratio(const std::vector<double>& input,
                                   const std::vector<double>& surface) {
  const auto spectrum = [](const std::vector<double>& samples) {
    RealTransform t(samples.size());
    std::copy(samples.begin(), samples.end(), t.samples().begin());
    t.forward();
    return std::vector<std::complex<double>>(t.spectrum().begin(), t.spectrum().end());
  };
  const auto in = spectrum(input), out = spectrum(surface);
  std::vector<double> ratio(in.size());
  for (std::size_t j = 0; j < in.size(); ++j) ratio[j] = std::abs(out[j]) / std::abs(in[j]);
  return ratio;
}

// The largest |a - b| over the largest |b|, two histories of the same samples.
double relative_difference(const std::vector<double>& a, const std::vector<double>& b) {
  double peak = 0, difference = 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    peak = std::max(peak, std::abs(b[k]));
    difference = std::max(difference, std::abs(a[k] - b[k]));
  }
  return difference / peak;
}

double largest_abs(const std::vector<double>& a) {
  double peak = 0;
  for (double x : a) peak = std::max(peak, std::abs(x));
  return peak;
}

struct Peak {
  double frequency_hz, amplitude;
};

// The first `count` maxima of `ratio` above `floor`, each refined by a parabola through the
// three bins around it, looked for between 0.5 Hz and 14 Hz.
std::vector<Peak> first_peaks(const std::vector<double>& ratio, double df, std::size_t count,
                              double floor) {
  std::vector<Peak> peaks;
  for (std::size_t j = 1; j + 1 < ratio.size() && peaks.size() < count; ++j) {
    const double f = static_cast<double>(j) * df;
    if (f < 0.5 || f > 14 || ratio[j] < floor) continue;
    if (ratio[j] >= ratio[j - 1] && ratio[j] > ratio[j + 1]) {
      const double a = ratio[j - 1], b = ratio[j], c = ratio[j + 1];
      const double shift = 0.5 * (a - c) / (a - 2 * b + c);
      peaks.push_back({(static_cast<double>(j) + shift) * df, b - 0.25 * (a - c) * shift});
    }
  }
  return peaks;
}

// 20 m of soil at 200 m/s on rock of 760 m/s, the column of the nonlinear reference case, with
// the layer and analysis keys given.
std::string uniform_site(const std::string& analysis, const std::string& layer,
                         const std::string& motion) {
  return "title = \"uniform\"\n[analysis]\n" + analysis +
         "\nmax_frequency = 80.0\nwave_fraction = 0.2\n"
         "[[layer]]\nthickness = 20.0\nvs = 200.0\nunit_weight = 19.6133\n" +
         layer +
         "\n[bedrock]\nvs = 760.0\nunit_weight = 23.536\ndamping = 0.0\n"
         "[[motion]]\n" +
         motion + "\n";
}

class NonlinearMethodTest : public ::testing::Test {
 protected:
  // Runs an analysis file of `text` into its own output folder; the status must be `expected`.
  std::filesystem::path analyse(const std::string& name, const std::string& text,
                                int expected = 0) {
    write_file(folder_.path() / (name + ".toml"), text);
    std::filesystem::path output = folder_.path() / (name + ".out");
    const EqlinRun r = run(folder_.path() / (name + ".toml"), output);
    EXPECT_EQ(r.status, expected) << r.err;
    return output;
  }
  std::vector<double> surface(const std::filesystem::path& output, const std::string& motion) {
    return read_motion_record(output / motion / "surface.at2").acceleration_g;
  }
  ScopedTempDir folder_;
};

// Elastic springs without viscous damping on the dashpot base: the column's transfer function
// is 1 / sqrt(cos^2 kH + alpha^2 sin^2 kH), peaks of 1 / alpha at (2n - 1) Vs / 4H; and the
// frequency-domain linear method gives the same transfer function and, for El Centro, the same
// surface PGA.
TEST_F(NonlinearMethodTest, ElasticColumnAgreesWithTheClosedFormAndTheLinearMethod) {
  const double dt = 0.005;
  const std::vector<double> record = quiet_ending_noise(16384, dt, 20, 0.1);
  write_file(folder_.path() / "noise.at2", at2(record, dt));
  std::filesystem::copy_file(EQLIN_FIXTURES "/nonlinear_reference/IELC180-0.1g.AT2",
                             folder_.path() / "elcentro.AT2");
  const std::string motions = "file = \"noise.at2\"\n[[motion]]\nfile = \"elcentro.AT2\"";
  const std::string elastic = "model = \"linear\"\ndamping = 0.0";
  const auto nonlinear =
      analyse("nonlinear",
              uniform_site("method = \"nonlinear\"\nviscous_damping = \"none\"", elastic, motions));
  const auto linear = analyse("linear", uniform_site("method = \"linear\"", elastic, motions));

  const double df = 1 / (16384 * dt), alpha = 2.0 * 200 / (2.4 * 760);
  const auto peaks = first_peaks(transfer_ratio(record, surface(nonlinear, "noise")), df, 3, 2.0);
  const auto linear_peaks =
      first_peaks(transfer_ratio(record, surface(linear, "noise")), df, 3, 2.0);
  ASSERT_EQ(peaks.size(), 3u);
  ASSERT_EQ(linear_peaks.size(), 3u);
  for (std::size_t n = 0; n < 3; ++n) {
    const double f = (2.0 * static_cast<double>(n) + 1) * 200 / (4 * 20);
    EXPECT_NEAR(peaks[n].frequency_hz, f, 0.005 * f) << "peak " << n + 1;
    EXPECT_NEAR(peaks[n].amplitude, 1 / alpha, 0.005 / alpha) << "peak " << n + 1;
    EXPECT_NEAR(peaks[n].frequency_hz, linear_peaks[n].frequency_hz, 0.005 * f) << "peak " << n + 1;
    EXPECT_NEAR(peaks[n].amplitude, linear_peaks[n].amplitude, 0.005 * linear_peaks[n].amplitude);
  }
  const double time_domain = largest_abs(surface(nonlinear, "elcentro"));
  const double frequency_domain = largest_abs(surface(linear, "elcentro"));
  EXPECT_NEAR(time_domain, frequency_domain, 0.005 * frequency_domain);
}

// Rayleigh damping of 2 % at 2.5 and 12.5 Hz on elastic springs: the column's transfer function
// against the continuous layer's, 1 / (cos k*H + i alpha* sin k*H), with the frequency-dependent
// ratio xi(w) = a0 / 2w + a1 w / 2 of the Rayleigh matrix in G* = G (1 + 2 i xi(w)).
TEST_F(NonlinearMethodTest, RayleighDampingAgreesWithItsFrequencyDomainEquivalent) {
  const double dt = 0.005;
  const std::vector<double> record = quiet_ending_noise(16384, dt, 20, 0.1);
  write_file(folder_.path() / "noise.at2", at2(record, dt));
  const auto output = analyse(
      "rayleigh", uniform_site("method = \"nonlinear\"\nrayleigh_frequencies = [2.5, 12.5]",
                               "model = \"linear\"\ndamping = 0.02", "file = \"noise.at2\""));
  const double df = 1 / (16384 * dt);
  const auto peaks = first_peaks(transfer_ratio(record, surface(output, "noise")), df, 3, 2.0);
  ASSERT_EQ(peaks.size(), 3u);

  const double w1 = 2 * std::numbers::pi * 2.5, w2 = 2 * std::numbers::pi * 12.5;
  const double a0 = 2 * 0.02 * w1 * w2 / (w1 + w2), a1 = 2 * 0.02 / (w1 + w2);
  const auto continuous = [&](double f) {
    const double w = 2 * std::numbers::pi * f;
    const std::complex<double> vs = 200.0 * std::sqrt(std::complex<double>(1, a0 / w + a1 * w));
    const std::complex<double> alpha = 2.0 * vs / (2.4 * 760), kh = w / vs * 20.0;
    return std::abs(1.0 / (std::cos(kh) + std::complex<double>(0, 1) * alpha * std::sin(kh)));
  };
  for (std::size_t n = 0; n < 3; ++n) {
    // The continuous layer's peak near (2n + 1) Vs / 4H, by a fine search.
    Peak expected{0, 0};
    const double f0 = (2.0 * static_cast<double>(n) + 1) * 2.5;
    for (double f = 0.8 * f0; f < 1.2 * f0; f += 1e-4)
      if (continuous(f) > expected.amplitude) expected = {f, continuous(f)};
    EXPECT_NEAR(peaks[n].frequency_hz, expected.frequency_hz, 0.005 * expected.frequency_hz)
        << n + 1;
    EXPECT_NEAR(peaks[n].amplitude, expected.amplitude, 0.005 * expected.amplitude) << n + 1;
  }
}

// At 1e-6 g an MKZ soil stays on the initial tangent of its backbone: the nonlinear analysis is
// the one of elastic springs with the same viscous damping.
TEST_F(NonlinearMethodTest, TinyMotionGivesTheLinearAnswer) {
  const std::filesystem::path fixture = EQLIN_FIXTURES "/nonlinear_reference";
  std::filesystem::copy_file(fixture / "IELC180-0.1g.AT2", folder_.path() / "elcentro.AT2");
  const std::string motion = "file = \"elcentro.AT2\"\nscale = 3.196e-6";
  const auto mkz = analyse(
      "mkz", uniform_site("method = \"nonlinear\"",
                          "model = \"mkz\"\nreference_strain_pct = 0.1\ndamping = 0.01", motion));
  const auto elastic =
      analyse("elastic",
              uniform_site("method = \"nonlinear\"", "model = \"linear\"\ndamping = 0.01", motion));
  const std::vector<double> a = surface(mkz, "elcentro"), b = surface(elastic, "elcentro");
  ASSERT_EQ(a.size(), b.size());
  EXPECT_LT(relative_difference(a, b), 0.001);
}

// The case's README: an independent finite-element solution of the same column, within its
// tolerances (surface PGA 5 %, the worst PSA over 0.05-2 s 10 %, the peak strain where it passes
// 0.01 % 10 %). Measured: PGA 0.05 % and 0.14 %, PSA 1.6 % and 2.3 %, strain 0.9 % and 1.3 %,
// stress 0.8 %; the bounds below are tighter than the README's, so that a fault which moves the
// answer by a few percent fails here.
TEST(NonlinearReferenceCase, AgreesWithTheIndependentSolutionWithinItsTolerances) {
  ScopedTempDir folder;
  const std::filesystem::path fixture = EQLIN_FIXTURES "/nonlinear_reference";
  const EqlinRun r = run(fixture / "uniform_mkz.toml", folder.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto relative = [](double ours, double theirs) { return std::abs(ours / theirs - 1); };
  const auto summary = read_csv(folder.path() / "summary.csv");
  const auto expected_summary = read_csv(fixture / "expected" / "summary.csv");
  ASSERT_EQ(summary.size(), 2u);
  for (std::size_t m = 0; m < 2; ++m) {
    const std::string motion = summary[m].at("motion");
    EXPECT_EQ(motion, expected_summary[m].at("motion"));
    EXPECT_LT(
        relative(number(summary[m], "pga_surface_g"), number(expected_summary[m], "pga_surface_g")),
        0.02)
        << motion;
    const auto expected_spectra = read_csv(fixture / "expected" / motion / "spectra.csv");
    const auto spectra =
        rows_at_periods(read_csv(folder.path() / motion / "spectra.csv"), expected_spectra);
    ASSERT_EQ(spectra.size(), expected_spectra.size());
    double worst_psa = 0;
    for (std::size_t p = 0; p < spectra.size(); ++p) {
      const double period = number(expected_spectra[p], "period_s");
      if (period < 0.05 || period > 2) continue;
      worst_psa = std::max(worst_psa, relative(number(spectra[p], "surface_psa_g"),
                                               number(expected_spectra[p], "surface_psa_g")));
      EXPECT_LT(
          relative(number(spectra[p], "input_psa_g"), number(expected_spectra[p], "input_psa_g")),
          1e-4);
    }
    EXPECT_LT(worst_psa, 0.05) << motion;
    const auto layers = read_csv(folder.path() / motion / "layers.csv");
    const auto expected_profile = read_csv(fixture / "expected" / motion / "profile.csv");
    ASSERT_EQ(layers.size(), expected_profile.size());
    double worst_strain = 0, worst_stress = 0;
    for (std::size_t m2 = 0; m2 < layers.size(); ++m2) {
      const double theirs = number(expected_profile[m2], "strain_max_pct");
      EXPECT_NEAR(number(layers[m2], "top_m") + number(layers[m2], "thickness_m") / 2,
                  number(expected_profile[m2], "depth_m"), 1e-9);
      if (theirs < 0.01) continue;
      worst_strain = std::max(worst_strain, relative(number(layers[m2], "strain_max_pct"), theirs));
      worst_stress =
          std::max(worst_stress, relative(number(layers[m2], "stress_max_kpa"),
                                          number(expected_profile[m2], "stress_max_kpa")));
    }
    EXPECT_LT(worst_strain, 0.05) << motion;
    EXPECT_LT(worst_stress, 0.05) << motion;
  }
}

// Every new key wrong in type, range or method, a step longer than the record's, a table that
// no backbone fits: one line naming the file, line and key, exit 1, nothing written.
TEST_F(NonlinearMethodTest, BadInputIsOneLineAndWritesNothing) {
  std::filesystem::copy_file(EQLIN_FIXTURES "/nonlinear_reference/IELC180-0.1g.AT2",
                             folder_.path() / "elcentro.AT2");
  const std::string motion = "file = \"elcentro.AT2\"";
  const std::string nonlinear = "method = \"nonlinear\"";
  const std::string mkz = "model = \"mkz\"\nreference_strain_pct = 0.1\ndamping = 0.01";
  struct Case {
    std::string analysis, layer, message;
  };
  const Case cases[] = {
      {nonlinear + "\ntime_step = \"fine\"", mkz, "time_step must be a number, not a string"},
      {nonlinear + "\ntime_step = -0.001", mkz, "time_step must be positive (got -0.001)"},
      {nonlinear + "\ntime_step = 0.02", mkz,
       "time_step 0.020000 s is longer than the interval of"},
      {nonlinear + "\nviscous_damping = \"caughey\"", mkz,
       "viscous_damping must be one of \"rayleigh\", \"none\", not \"caughey\""},
      {nonlinear + "\nviscous_damping = \"none\"\nrayleigh_frequencies = [1.0, 5.0]", mkz,
       "rayleigh_frequencies does not apply with viscous_damping = \"none\""},
      {nonlinear + "\nrayleigh_frequencies = [5.0]", mkz,
       "rayleigh_frequencies must hold two frequencies, Hz (got 1)"},
      {nonlinear + "\nrayleigh_frequencies = [5.0, 1.0]", mkz,
       "rayleigh_frequencies must hold a lower then a higher frequency (5 then 1)"},
      {nonlinear + "\nrayleigh_frequencies = [0.0, 1.0]", mkz,
       "rayleigh_frequencies must be positive (got 0)"},
      {nonlinear + "\nunload_reload = \"pyke\"", mkz,
       "unload_reload must be one of \"masing\", \"mrdf\", not \"pyke\""},
      {nonlinear + "\nmax_equilibrium_iterations = 0", mkz,
       "max_equilibrium_iterations must be from 1 to 1000 (got 0)"},
      {nonlinear + "\nmax_equilibrium_iterations = 2.5", mkz,
       "max_equilibrium_iterations must be an integer, not a number"},
      {nonlinear + "\nmax_iterations = 10", mkz,
       "max_iterations does not apply to method \"nonlinear\""},
      {nonlinear + "\ncomplex_modulus = \"seed\"", mkz,
       "complex_modulus does not apply to method \"nonlinear\""},
      {"method = \"equivalent-linear\"\ntime_step = 0.001", "model = \"linear\"\ndamping = 0.01",
       "time_step does not apply to method \"equivalent-linear\""},
      {"method = \"linear\"", mkz,
       "\"mkz\" is a backbone of the nonlinear method only (method = \"linear\")"},
      {nonlinear, "model = \"mkz\"\ndamping = 0.01", "missing key 'reference_strain_pct'"},
      {nonlinear, "model = \"mkz\"\nreference_strain_pct = 0.1",
       "model \"mkz\" needs the key 'damping'"},
      {nonlinear, mkz + "\ncurvature = 1.5", "curvature must be above 0 and at most 1"},
      {nonlinear, mkz + "\nbeta = 0.0", "beta must be positive (got 0)"},
      {nonlinear, mkz + "\nmrdf = [1.0, 0.5, 1.0]",
       "mrdf applies with unload_reload = \"mrdf\" only"},
      {nonlinear + "\nunload_reload = \"mrdf\"", mkz,
       "model \"mkz\" with unload_reload = \"mrdf\" needs the key 'mrdf'"},
      {nonlinear + "\nunload_reload = \"mrdf\"", mkz + "\nmrdf = [1.0, 1.0, 1.0]",
       "mrdf must be such that the reduction"},
      {nonlinear, mkz + "\nplasticity_index = 10",
       "key 'plasticity_index' does not apply to model \"mkz\""},
      {nonlinear,
       "model = \"gqh\"\nshear_strength_kpa = 80.0\ntheta = [1.0, 0.0, 1.0]\ndamping = 0.01",
       "theta must hold five numbers"},
      {nonlinear,
       "model = \"gqh\"\nshear_strength_kpa = 80.0\ntheta = [0.5, 0.8, 1.0, 1.0, 1.0]\ndamping = "
       "0.01",
       "theta must be such that theta_1 and theta_1 + theta_2 are at most 1"},
      {nonlinear, "model = \"gqh\"\ntheta = [0.5, 0.5, 1.0, 1.0, 1.0]\ndamping = 0.01",
       "missing key 'shear_strength_kpa'"},
      {nonlinear,
       "model = \"curves\"\nstrain_pct = [0.001, 0.1, 1.0]\nmodulus_ratio = [1.0, 1.0, "
       "1.0]\ndamping_pct = [1.0, 2.0, 3.0]",
       "layer 1: no MKZ backbone fits its modulus_ratio table"},
  };
  for (const Case& c : cases) {
    std::string text = uniform_site(c.analysis, c.layer, motion);
    write_file(folder_.path() / "bad.toml", text);
    const EqlinRun r = run(folder_.path() / "bad.toml", folder_.path() / "bad.out");
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_THAT(r.err, ::testing::StartsWith((folder_.path() / "bad.toml").string() + ":"));
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "bad.out")) << c.message;
  }
  write_file(folder_.path() / "loops.toml",
             uniform_site(nonlinear, mkz, motion) + "[output]\nloops = [25.0]\n");
  const EqlinRun r = run(folder_.path() / "loops.toml", folder_.path() / "bad.out");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err,
              HasSubstr("output: loops must be depths from 0 to the column's 20 m (got 25)"));
}

// Every file of a nonlinear analysis, its columns against what they are defined as.
TEST_F(NonlinearMethodTest, WritesEveryResultWithItsDefinition) {
  std::filesystem::copy_file(EQLIN_FIXTURES "/nonlinear_reference/IELC180-0.1g.AT2",
                             folder_.path() / "elcentro.AT2");
  const auto output =
      analyse("outputs", uniform_site("method = \"nonlinear\"",
                                      "model = \"mkz\"\nreference_strain_pct = 0.1\ndamping = 0.01",
                                      "file = \"elcentro.AT2\"\nscale = 1.278443") +
                             "[output]\nloops = [0.1, 10.1]\n");
  const std::filesystem::path motion = output / "elcentro";
  EXPECT_EQ(header_of(output / "summary.csv"),
            "motion,scale,pga_input_g,pga_surface_g,iterations,converged,arias_input_m_s,"
            "arias_surface_m_s,d5_75_input_s,d5_75_surface_s,d5_95_input_s,d5_95_surface_s,group");
  const auto summary = read_csv(output / "summary.csv");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0].at("converged"), "true");
  EXPECT_GE(number(summary[0], "iterations"), 2);
  EXPECT_NEAR(number(summary[0], "pga_input_g"), 0.4, 1e-6);

  EXPECT_EQ(header_of(motion / "layers.csv"),
            "layer,top_m,thickness_m,model,vs_initial_m_s,strain_max_pct,stress_max_kpa,"
            "strain_residual_pct,stress_ratio");
  const auto layers = read_csv(motion / "layers.csv");
  ASSERT_EQ(layers.size(), 40u);
  std::size_t largest = 0;
  for (std::size_t m = 0; m < layers.size(); ++m) {
    const double mid = number(layers[m], "top_m") + number(layers[m], "thickness_m") / 2;
    EXPECT_NEAR(number(layers[m], "stress_ratio"),
                number(layers[m], "stress_max_kpa") / (19.6133 * mid), 1e-12);
    // On the backbone at the peak strain at most (the peak stress is reached at the peak strain).
    const double strain = number(layers[m], "strain_max_pct") / 100;
    EXPECT_LE(number(layers[m], "stress_max_kpa"),
              80000 * strain / (1 + strain / 1e-3) * (1 + 1e-9));
    EXPECT_LE(std::abs(number(layers[m], "strain_residual_pct")),
              number(layers[m], "strain_max_pct"));
    if (number(layers[m], "strain_max_pct") > number(layers[largest], "strain_max_pct"))
      largest = m;
  }

  const auto profile = read_csv(motion / "profile.csv");
  ASSERT_EQ(profile.size(), 81u);
  EXPECT_EQ(number(profile[0], "strain_max_pct"), 0.0);
  EXPECT_EQ(number(profile[80], "depth_m"), 20.0);
  EXPECT_EQ(number(profile[80], "disp_max_m"), 0.0) << "relative to the top of the bedrock";
  for (std::size_t m = 0; m < 40; ++m)
    EXPECT_EQ(profile[2 * m + 1].at("strain_max_pct"), layers[m].at("strain_max_pct"));
  // Every step's peak against the samples' peak: a little higher at most.
  EXPECT_GE(number(profile[0], "pga_g"), number(summary[0], "pga_surface_g"));
  EXPECT_LT(number(profile[0], "pga_g"), 1.03 * number(summary[0], "pga_surface_g"));

  EXPECT_EQ(header_of(motion / "loops.csv"), "time_s,layer,strain_pct,stress_kpa");
  const auto loops = read_csv(motion / "loops.csv");
  ASSERT_EQ(loops.size(), 3u * 4000) << "the largest strain's sublayer and the two asked for";
  EXPECT_EQ(loops.front().at("layer"), std::to_string(largest + 1));
  EXPECT_EQ(loops[4000].at("layer"), "1");
  EXPECT_EQ(loops[8000].at("layer"), "21");
  EXPECT_EQ(number(loops[3999], "time_s"), 39.99);
  for (std::size_t k = 0; k < 4000; ++k)
    ASSERT_LE(std::abs(number(loops[k], "strain_pct")),
              number(layers[largest], "strain_max_pct") * (1 + 1e-6));

  const auto transfer = read_csv(motion / "transfer.csv");
  ASSERT_GT(transfer.size(), 100u);
  EXPECT_NEAR(number(transfer.front(), "frequency_hz"), 0.1, 1e-12);
  EXPECT_NEAR(number(transfer.back(), "frequency_hz"), 50, 1e-9);
  EXPECT_NEAR(number(transfer.front(), "tf_abs"), 1.0, 0.05) << "the column moves as one at 0.1 Hz";
  EXPECT_FALSE(std::filesystem::exists(motion / "iterations.csv"));
  EXPECT_EQ(read_motion_record(motion / "surface.at2").acceleration_g.size(), 4000u);
}

// Darendeli's curves are MKZ curves with beta = 1: the same soil given as either gives the same
// response; curves tables get a fitted backbone, and MRDF coefficients fitted to the damping
// curve, reported in layers.csv.
TEST_F(NonlinearMethodTest, CurveModelsCarryOverAsTheirBackbones) {
  std::filesystem::copy_file(EQLIN_FIXTURES "/nonlinear_reference/IELC180-0.1g.AT2",
                             folder_.path() / "elcentro.AT2");
  const std::string motion = "file = \"elcentro.AT2\"";
  const double reference_pct = 0.0352 * std::pow(100 / 101.325, 0.3483);
  char mkz[160];
  std::snprintf(mkz, sizeof mkz,
                "model = \"mkz\"\nreference_strain_pct = %.17g\ncurvature = 0.919\ndamping = 0.01",
                reference_pct);
  const auto darendeli =
      analyse("darendeli",
              uniform_site("method = \"nonlinear\"",
                           "model = \"darendeli\"\nstress_mean = 100.0\ndamping = 0.01", motion));
  const auto explicit_mkz = analyse("mkz", uniform_site("method = \"nonlinear\"", mkz, motion));
  const std::vector<double> a = surface(darendeli, "elcentro"),
                            b = surface(explicit_mkz, "elcentro");
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) ASSERT_NEAR(a[k], b[k], 1e-9) << k;

  const auto mrdf =
      analyse("mrdf", uniform_site("method = \"nonlinear\"\nunload_reload = \"mrdf\"",
                                   "model = \"darendeli\"\nstress_mean = 100.0", motion));
  const auto layers = read_csv(mrdf / "elcentro" / "layers.csv");
  ASSERT_FALSE(layers.empty());
  EXPECT_LT(number(layers[0], "fit_damping_misfit_pct"), 1.0);
  EXPECT_EQ(layers[0].at("fit_reference_strain_pct"), "") << "Darendeli's backbone is not fitted";

  // A table of an MKZ curve: the fit recovers its reference strain and curvature.
  std::string strains = "strain_pct = [", ratios = "modulus_ratio = [",
              dampings = "damping_pct = [";
  for (double pct : {1e-4, 1e-3, 1e-2, 0.03, 0.1, 0.3, 1.0, 3.0}) {
    char text[96];
    std::snprintf(text, sizeof text, "%.17g, ", pct);
    strains += text;
    std::snprintf(text, sizeof text, "%.17g, ", 1 / (1 + std::pow(pct / 0.05, 0.9)));
    ratios += text;
    dampings += "1.0, ";
  }
  const auto table = analyse("table", uniform_site("method = \"nonlinear\"",
                                                   "model = \"curves\"\n" + strains + "]\n" +
                                                       ratios + "]\n" + dampings + "]",
                                                   motion));
  const auto table_layers = read_csv(table / "elcentro" / "layers.csv");
  EXPECT_NEAR(number(table_layers[0], "fit_reference_strain_pct"), 0.05, 1e-6);
  EXPECT_NEAR(number(table_layers[0], "fit_curvature"), 0.9, 1e-6);
  EXPECT_LT(number(table_layers[0], "fit_modulus_misfit"), 1e-6);
}

// GQ/H with theta_1 = theta_2 = 0 is the hyperbola of reference strain tau_max / Gmax: the same
// soil as MKZ with beta = 1 and curvature 1, under Masing and under MRDF with the coefficients
// given.
TEST_F(NonlinearMethodTest, GqhOfZeroThetaIsTheHyperbola) {
  std::filesystem::copy_file(EQLIN_FIXTURES "/nonlinear_reference/IELC180-0.1g.AT2",
                             folder_.path() / "elcentro.AT2");
  const std::string motion = "file = \"elcentro.AT2\"\nscale = 1.278443";
  for (const std::string rule : {"", "\nunload_reload = \"mrdf\""}) {
    const std::string mrdf = rule.empty() ? "" : "\nmrdf = [0.9, 0.6, 1.5]";
    const auto gqh = analyse(
        "gqh", uniform_site("method = \"nonlinear\"" + rule,
                            "model = \"gqh\"\nshear_strength_kpa = 80.0\ntheta = [0.0, 0.0, 1.0, "
                            "1.0, 1.0]\ndamping = 0.01" +
                                mrdf,
                            motion));
    const auto mkz = analyse(
        "mkz",
        uniform_site("method = \"nonlinear\"" + rule,
                     "model = \"mkz\"\nreference_strain_pct = 0.1\ndamping = 0.01" + mrdf, motion));
    const std::vector<double> a = surface(gqh, "elcentro"), b = surface(mkz, "elcentro");
    ASSERT_EQ(a.size(), b.size());
    // surface.at2 holds eight digits: the two agree to its last.
    EXPECT_LE(relative_difference(a, b), 2e-8) << (rule.empty() ? "masing" : "mrdf");
    std::filesystem::remove_all(gqh);
    std::filesystem::remove_all(mkz);
  }
}

// On rock far stiffer than the soil an outcrop motion is the motion at the base itself: the
// dashpot base (absolute motions) and the rigid base (the record imposed, relative motions)
// give the same surface motion, and a motion recorded within the rock is imposed as on the
// rigid base. Without viscous damping: its mass-proportional part acts on absolute velocities
// on the dashpot base and on relative ones on the rigid base, which moves this record's
// surface motion by 10 % at 1 % damping (the README says so).
TEST_F(NonlinearMethodTest, TheBasesMeetOnVeryStiffRock) {
  std::filesystem::copy_file(EQLIN_FIXTURES "/nonlinear_reference/IELC180-0.1g.AT2",
                             folder_.path() / "elcentro.AT2");
  const auto site = [](const std::string& rock, const std::string& location) {
    return "[analysis]\nmethod = \"nonlinear\"\nviscous_damping = \"none\"\n[[layer]]\nthickness = "
           "20.0\nvs = 200.0\n"
           "unit_weight = 19.6133\nmodel = \"mkz\"\nreference_strain_pct = 0.1\ndamping = 0.01\n"
           "[bedrock]\nunit_weight = 23.536\n" +
           rock + "\n[[motion]]\nfile = \"elcentro.AT2\"\nscale = 0.3196107\nlocation = \"" +
           location + "\"\n";
  };
  const auto stiff = surface(analyse("stiff", site("vs = 1e6", "outcrop")), "elcentro");
  const auto rigid =
      surface(analyse("rigid", site("vs = 760.0\nbase = \"rigid\"", "outcrop")), "elcentro");
  const auto within = surface(analyse("within", site("vs = 760.0", "within")), "elcentro");
  EXPECT_LT(relative_difference(stiff, rigid), 0.005);
  EXPECT_EQ(within, rigid);
}

// profile.csv of the two engines on the same elastic column without damping: the frequency
// domain's exact layer solution and the time domain's lumped masses give the same peaks of
// acceleration, strain, stress and displacement at every depth (the time domain's strain at a
// boundary is the mean of the sublayers on its two sides, hence the looser bound there; its
// peak acceleration is taken at every step, 0.001 s, the frequency domain's at the record's
// 0.01 s, up to 2.3 % lower here).
TEST_F(NonlinearMethodTest, BothEnginesGiveTheSameDepthProfile) {
  std::filesystem::copy_file(EQLIN_FIXTURES "/nonlinear_reference/IELC180-0.1g.AT2",
                             folder_.path() / "elcentro.AT2");
  const std::string motion = "file = \"elcentro.AT2\"";
  const std::string elastic = "model = \"linear\"\ndamping = 0.0";
  const auto time_domain = read_csv(
      analyse("nonlinear",
              uniform_site("method = \"nonlinear\"\nviscous_damping = \"none\"", elastic, motion)) /
      "elcentro" / "profile.csv");
  const auto frequency_domain =
      read_csv(analyse("linear", uniform_site("method = \"linear\"", elastic, motion)) /
               "elcentro" / "profile.csv");
  ASSERT_EQ(time_domain.size(), frequency_domain.size());
  for (const char* column : {"pga_g", "strain_max_pct", "stress_max_kpa", "disp_max_m"}) {
    double largest = 0;
    for (const auto& row : frequency_domain) largest = std::max(largest, number(row, column));
    for (std::size_t k = 0; k < time_domain.size(); ++k) {
      ASSERT_EQ(time_domain[k].at("depth_m"), frequency_domain[k].at("depth_m"));
      const double theirs = number(frequency_domain[k], column);
      const bool boundary = k % 2 == 0;
      const std::string name = column;
      const double bound = name == "pga_g" ? 0.03
                           : boundary && (name == "strain_max_pct" || name == "stress_max_kpa")
                               ? 0.02
                               : 0.01;
      EXPECT_NEAR(number(time_domain[k], column), theirs, bound * largest)
          << column << " at " << frequency_domain[k].at("depth_m") << " m";
    }
  }
}

// A site's analysis through the engines' own calls: the analysis file `text` read (its motion's
// location kept, its file `x.at2` written from `record`), `depths` as its [output] depths, by
// the nonlinear method or, with another `method`, the frequency domain's.
class NonlinearDepthHistories : public ::testing::Test {
 protected:
  MotionResult analyse(const std::string& text, const std::vector<double>& depths,
                       const MotionRecord& record, Method method = Method::nonlinear,
                       const std::vector<double>& loop_depths = {}) {
    const std::filesystem::path file = folder_.path() / "site.toml";
    write_file(file, text);
    write_file(folder_.path() / "x.at2", at2(record.acceleration_g, record.dt));
    SiteInput site = read_analysis_file(file);
    site.output_depths = depths;
    site.loop_depths = loop_depths;
    const Column column = build_column(site, file.string());
    const MotionLocation location = site.motions.at(0).location;
    if (method != Method::nonlinear) {
      site.analysis.method = method;
      return analyse_motion(column, site.analysis, record, location);
    }
    const NonlinearColumn nonlinear = build_nonlinear_column(site, column, file.string());
    return analyse_motion_nonlinear(nonlinear, column, site, record, location);
  }
  ScopedTempDir folder_;
};

// The row of `profile` at `depth`.
const ProfileRow& row_at(const MotionResult& result, double depth) {
  for (const ProfileRow& row : result.profile)
    if (std::abs(row.depth_m - depth) < 1e-9) return row;
  throw std::out_of_range("no profile row at " + std::to_string(depth));
}

// The largest |v_k - v_0 - trapezoid of a from 0 to k| over the largest |v|: how far a series
// is from the trapezoidal integral of another (a times `unit`).
double trapezoid_misfit(const std::vector<double>& a, const std::vector<double>& v, double dt,
                        double unit) {
  double integral = v[0], misfit = 0;
  for (std::size_t k = 1; k < a.size(); ++k) {
    integral += dt / 2 * unit * (a[k - 1] + a[k]);
    misfit = std::max(misfit, std::abs(v[k] - integral));
  }
  return misfit / largest_abs(v);
}

// Newmark's displacement from its velocity and acceleration (a times `unit`),
// u1 = u0 + h v0 + h^2 (a0 + a1) / 4, summed from the first sample: the largest misfit over the
// largest |u|.
double newmark_misfit(const std::vector<double>& a, const std::vector<double>& v,
                      const std::vector<double>& u, double dt, double unit) {
  double integral = u[0], misfit = 0;
  for (std::size_t k = 1; k < a.size(); ++k) {
    integral += dt * v[k - 1] + dt * dt / 4 * unit * (a[k - 1] + a[k]);
    misfit = std::max(misfit, std::abs(u[k] - integral));
  }
  return misfit / largest_abs(u);
}

// El Centro scaled to `peak_g`.
MotionRecord el_centro(double peak_g) {
  MotionRecord record = read_motion_record(EQLIN_FIXTURES "/nonlinear_reference/IELC180-0.1g.AT2");
  const double scale = peak_g / largest_abs(record.acceleration_g);
  for (double& a : record.acceleration_g) a *= scale;
  return record;
}

// The uniform site with `bedrock` keys added and the motion at `location`.
std::string site_on(const std::string& analysis, const std::string& layer,
                    const std::string& bedrock, const std::string& location) {
  std::string text =
      uniform_site(analysis, layer, "file = \"x.at2\"\nlocation = \"" + location + "\"");
  return text.insert(text.find("[bedrock]\n") + 10, bedrock);
}

struct BaseCase {
  const char* name;
  std::string bedrock, location, damping;
};

// The elastic base needs no viscous damping (the rock's radiation bounds the resonances); the
// imposed base does, and there the two engines' damping differ: Rayleigh's (Rayleigh 1877)
// xi(w) = (a0 / w + a1 w) / 2 is 2 % at the column's first mode, 2.5 Hz, and more elsewhere,
// the frequency domain's is 2 % at all frequencies.
const BaseCase base_cases[] = {
    {"elastic base", "", "outcrop", "0.0"},
    {"rigid base", "base = \"rigid\"\n", "outcrop", "0.02"},
    {"motion within", "", "within", "0.02"},
};

// At 1e-6 g Darendeli's soil stays on its initial tangent: the time domain's histories peak
// where the frequency domain's exact layer solution does, at mid-depths of sublayers (where
// both engines define the strain: the time domain's is uniform in a sublayer). The record is
// noise from 0.2 to 6 Hz: the first mode (2.5 Hz), where the two dampings agree, governs.
// Measured: 0.06 % at most for the acceleration, 0.11 % for the strain (rigid base); the bound,
// 0.5 %, is below the 1-2 % that a node read in place of the interpolation or a neighbouring
// sublayer's strain would give (and the 1-4 % of Rayleigh's damping over El Centro's band).
TEST_F(NonlinearDepthHistories, LinearLimitAgreesWithTheFrequencyDomain) {
  const MotionRecord record(0.005, quiet_ending_noise(8192, 0.005, 20, 1e-6, 0.2, 6));
  const std::vector<double> depths = {5.25, 10.25, 15.25};
  for (const BaseCase& c : base_cases) {
    const std::string soil = "model = \"darendeli\"\nstress_mean = 100.0\ndamping = " + c.damping;
    const std::string viscous = c.damping == "0.0" ? "\nviscous_damping = \"none\"" : "";
    const MotionResult time_domain = analyse(
        site_on("method = \"nonlinear\"" + viscous, soil, c.bedrock, c.location), depths, record);
    const MotionResult frequency_domain = analyse(
        site_on("method = \"linear\"", soil, c.bedrock, c.location), {}, record, Method::linear);
    ASSERT_EQ(time_domain.histories.size(), depths.size());
    for (std::size_t d = 0; d < depths.size(); ++d) {
      const DepthHistory& history = time_domain.histories[d];
      EXPECT_EQ(history.depth_m, depths[d]);
      ASSERT_EQ(history.acceleration_g.size(), record.acceleration_g.size());
      const ProfileRow& exact = row_at(frequency_domain, depths[d]);
      EXPECT_NEAR(largest_abs(history.acceleration_g), exact.pga_g, 0.005 * exact.pga_g)
          << c.name << " at " << depths[d] << " m";
      EXPECT_NEAR(largest_abs(history.strain), exact.strain_max, 0.005 * exact.strain_max)
          << c.name << " at " << depths[d] << " m";
    }
  }
}

// With the integration step at the record's interval the samples are the scheme's own steps:
// the total velocity is the trapezoidal integral of the total acceleration and the displacement
// Newmark's u1 = u0 + h v0 + h^2 (a0 + a1) / 4, to rounding, on every base; on the imposed
// base only if the base's own velocity and displacement are added by the same rule. The peaks
// are those of every step, profile.csv's and layers.csv's. The base (20 m) moves with the record
// there, and a motion within is imposed as on the rigid base.
TEST_F(NonlinearDepthHistories, HistoriesIntegrateLikeTheScheme) {
  const double dt = 0.005;
  const MotionRecord record(dt, quiet_ending_noise(8192, dt, 20, 0.05));
  const std::vector<double> depths = {0.0, 10.1, 20.0};
  std::vector<DepthHistory> rigid;
  for (const BaseCase& c : base_cases) {
    const MotionResult result =
        analyse(site_on("method = \"nonlinear\"\ntime_step = 0.005",
                        "model = \"mkz\"\nreference_strain_pct = 0.1\ndamping = 0.01", c.bedrock,
                        c.location),
                depths, record);
    ASSERT_EQ(result.unconverged_steps, 0u);
    ASSERT_EQ(result.steps + 1, record.acceleration_g.size()) << "a step a sample";
    EXPECT_EQ(largest_abs(result.histories[0].acceleration_g), row_at(result, 0.0).pga_g);
    EXPECT_EQ(largest_abs(result.histories[1].strain), result.nonlinear_layers[20].strain_max);
    EXPECT_EQ(largest_abs(result.histories[1].stress_kpa),
              result.nonlinear_layers[20].stress_max_kpa);
    for (const DepthHistory& h : result.histories) {
      EXPECT_LT(trapezoid_misfit(h.acceleration_g, h.velocity_m_s, dt, gravity), 1e-12)
          << c.name << " at " << h.depth_m << " m";
      EXPECT_LT(newmark_misfit(h.acceleration_g, h.velocity_m_s, h.displacement_m, dt, gravity),
                1e-12)
          << c.name << " at " << h.depth_m << " m";
    }
    if (c.bedrock.empty() && c.location == "outcrop") continue;
    const DepthHistory& base = result.histories[2];
    for (std::size_t k = 0; k < record.acceleration_g.size(); ++k)
      ASSERT_NEAR(base.acceleration_g[k], record.acceleration_g[k], 1e-15) << c.name << " " << k;
    if (rigid.empty()) {
      rigid = result.histories;
      continue;
    }
    for (std::size_t d = 0; d < depths.size(); ++d) {
      EXPECT_EQ(result.histories[d].acceleration_g, rigid[d].acceleration_g) << depths[d];
      EXPECT_EQ(result.histories[d].displacement_m, rigid[d].displacement_m) << depths[d];
      EXPECT_EQ(result.histories[d].stress_kpa, rigid[d].stress_kpa) << depths[d];
    }
  }
}

// A strongly nonlinear run: the surface's history is the surface motion bit for bit, with no
// strain or stress at the free surface; a depth inside a sublayer, at its top boundary, or at
// the column's bottom follows the loop of the sublayer that holds it (the one below a boundary,
// the last at the bottom) point for point; the motion between two nodes is read linearly; the
// peaks are those of profile.csv's step-by-step peaks at most.
TEST_F(NonlinearDepthHistories, HistoriesFollowTheSurfaceAndTheLoops) {
  const std::vector<double> depths = {0.0, 10.0, 10.1, 10.5, 20.0, 19.9};
  const MotionResult result =
      analyse(uniform_site("method = \"nonlinear\"",
                           "model = \"mkz\"\nreference_strain_pct = 0.1\ndamping = 0.01",
                           "file = \"x.at2\""),
              depths, el_centro(0.4), Method::nonlinear, {10.1, 19.9});
  ASSERT_EQ(result.histories.size(), depths.size());
  const DepthHistory &surface = result.histories[0], &top = result.histories[1],
                     &inside = result.histories[2], &below = result.histories[3],
                     &bottom = result.histories[4], &near_bottom = result.histories[5];
  EXPECT_EQ(surface.acceleration_g, result.surface_g);
  EXPECT_EQ(largest_abs(surface.strain), 0.0);
  EXPECT_EQ(largest_abs(surface.stress_kpa), 0.0);

  // The loops of the largest strain's sublayer, of sublayer 20 (10.0 to 10.5 m) and 39 (the last).
  const auto loop_of = [&](std::size_t layer) {
    std::vector<LoopPoint> points;
    for (const LoopPoint& point : result.loops)
      if (point.layer == layer) points.push_back(point);
    return points;
  };
  const struct {
    const DepthHistory& history;
    std::size_t layer;
  } followed[] = {{top, 20}, {inside, 20}, {bottom, 39}, {near_bottom, 39}};
  for (const auto& f : followed) {
    const std::vector<LoopPoint> loop = loop_of(f.layer);
    ASSERT_EQ(loop.size(), f.history.strain.size()) << f.history.depth_m;
    for (std::size_t k = 0; k < loop.size(); ++k) {
      ASSERT_EQ(static_cast<float>(f.history.strain[k]), loop[k].strain) << f.history.depth_m;
      ASSERT_EQ(static_cast<float>(f.history.stress_kpa[k]), loop[k].stress_kpa)
          << f.history.depth_m;
    }
    EXPECT_LE(largest_abs(f.history.strain), result.nonlinear_layers[f.layer].strain_max);
    EXPECT_LE(largest_abs(f.history.stress_kpa), result.nonlinear_layers[f.layer].stress_max_kpa);
  }
  EXPECT_GT(result.nonlinear_layers[20].strain_max, 1e-3) << "past the reference strain";

  const double w = (10.1 - 10.0) / 0.5;
  const double a_scale = largest_abs(top.acceleration_g), v_scale = largest_abs(top.velocity_m_s),
               u_scale = largest_abs(top.displacement_m);
  for (std::size_t k = 0; k < inside.acceleration_g.size(); ++k) {
    ASSERT_NEAR(inside.acceleration_g[k],
                (1 - w) * top.acceleration_g[k] + w * below.acceleration_g[k], 1e-12 * a_scale);
    ASSERT_NEAR(inside.velocity_m_s[k], (1 - w) * top.velocity_m_s[k] + w * below.velocity_m_s[k],
                1e-12 * v_scale);
    ASSERT_NEAR(inside.displacement_m[k],
                (1 - w) * top.displacement_m[k] + w * below.displacement_m[k], 1e-12 * u_scale);
  }
  // profile.csv's peak is taken at every 0.001 s step, the history's at the record's 0.01 s.
  EXPECT_LE(largest_abs(top.acceleration_g), row_at(result, 10.0).pga_g);
}

}  // namespace
}  // namespace eqlin
