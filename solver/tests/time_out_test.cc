// TIME.OUT from whole runs with a base record: the search records, the header, one record per
// sample, and the surface history of a column whose response is known in closed form.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "solver/tests/solver_test_support.h"

namespace tavro {
namespace {

using testing::read_file;
using testing::run_tavro;
using testing::stop_line;
using testing::write_file;

std::string repeated(const std::string& line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

// A run of the solver on a site model and a base record in a folder of its own.
class TimeOut : public ::testing::Test {
 protected:
  test_support::ProgramRun run(const std::string& site_model, const std::string& record,
                               const char* record_name = "EXTERN.TH") {
    write_file(path("Tavro.inp"), site_model);
    write_file(path(record_name), record);
    return run_tavro(folder_.path());
  }
  std::filesystem::path path(const char* name) const { return folder_.path() / name; }
  std::string file(const char* name) const { return read_file(path(name)); }

 private:
  test_support::ScopedTempDir folder_;
};

TEST_F(TimeOut, ExampleOfTwoThousandSamplesWithTheLengthChosen) {
  // No layers and no base: TF = 1 exactly at every grid point, and TMIN = 2 DT carries the grid
  // to the Nyquist bin, so an impulse comes back exactly. NFFT = 0 lets the check choose 2048.
  auto result = run("0\n0 0 0 0 0\n0\n\n1 0 0 0\n1\n2.0 0 0.02\n",
                    "2000 0.01\n2.0\n" + repeated("0.0\n", 1999) + "7.0 beyond NPTS, not read\n",
                    "Extern.th");
  ASSERT_EQ(result.status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output, stop_line);
  std::string expected =
      "           1\r\n"
      "        2000     1024.000000\r\n"
      "           2\r\n"
      "        2000     2048.000000\r\n"
      "        2000    1.000000E-02        2048\r\n"
      "        4.000000\r\n" +
      repeated("    0.000000E+00\r\n", 1999);
  EXPECT_EQ(file("TIME.OUT"), expected);
  // The grid: NSTEP = 1024 steps of 2 pi / 20.48 from 0.0001.
  std::string main_out = file("TAVRO.OUT");
  EXPECT_EQ(main_out.size(), 1025U * 55U);
  EXPECT_EQ(main_out.substr(std::size_t{1024} * 55, 17), "  1025   .314E+03");
}

TEST_F(TimeOut, ARecordLongerThan16384SamplesIsCarriedWith32768) {
  auto result = run("0\n0 0 0 0 0\n0\n\n1 0 0 0\n1\n1.0 0 0.02\n",
                    "20000 0.01\n-3.5\n" + repeated("0\n", 19999));
  ASSERT_EQ(result.status, 0) << result.standard_error;
  std::string search;
  for (int k = 1; k <= 6; ++k) {
    char records[64];
    std::snprintf(records, sizeof records, " %11d\r\n %11d %15.6f\r\n", k, 20000,
                  1024.0 * (1 << (k - 1)));
    search += records;
  }
  EXPECT_EQ(file("TIME.OUT"), search + "       20000    1.000000E-02       32768\r\n" +
                                  "       -3.500000\r\n" + repeated("    0.000000E+00\r\n", 19999));
}

TEST_F(TimeOut, KeptLengthAndTheListedFrequenciesWithIgenOff) {
  // NFFT = NPTS = 1024 is kept: no search records. IGEN off: the one listed frequency's TF, 1,
  // is taken as bin 0, and every other bin is 0, so a constant record comes back as itself.
  write_file(path("TIME.OUT"), repeated("an older, longer history\r\n", 3000));
  auto result = run("0\n0 0 0 0 0\n1\n5.0\n0 0 0 0\n1\n1.0 1024 0.1\n",
                    "1024 0.005\n" + repeated("2.0\n", 1024));
  ASSERT_EQ(result.status, 0) << result.standard_error;
  EXPECT_EQ(file("TIME.OUT"), "        1024    5.000000E-03        1024\r\n" +
                                  repeated("        2.000000\r\n", 1024));
  EXPECT_EQ(file("TAVRO.OUT"), "     1   .500E+01    .100E+01   .000E+00     .100E+01\r\n");
}

TEST_F(TimeOut, ANonPowerOfTwoLengthIsKept) {
  auto result = run("0\n0 0 0 0 0\n1\n5.0\n0 0 0 0\n1\n1.0 1500 0.1\n",
                    "1000 0.01\n" + repeated("1.0\n", 1000));
  ASSERT_EQ(result.status, 0) << result.standard_error;
  std::string time_out = file("TIME.OUT");
  EXPECT_EQ(time_out.substr(0, 42), "        1000    1.000000E-02        1500\r\n");
  EXPECT_EQ(time_out.size(), 42U + 1000U * 18U);
}

// A base record of NPTS samples at DT = 0.01 holding a sine of `bin` whole periods.
std::string sine_record(int NPTS, int bin) {
  std::string record = std::to_string(NPTS) + " 0.01\n";
  for (int k = 0; k < NPTS; ++k) {
    char line[32];
    std::snprintf(line, sizeof line, "%.9g\n", std::sin(2.0 * M_PI * bin * k / NPTS));
    record += line;
  }
  return record;
}

std::vector<double> samples(const std::string& time_out, std::size_t header_length) {
  std::vector<double> values;
  for (std::size_t at = header_length; at + 18 <= time_out.size(); at += 18) {
    values.push_back(std::strtod(time_out.substr(at, 16).c_str(), nullptr));
  }
  return values;
}

TEST_F(TimeOut, UndampedLayerOnARigidBaseAmplifiesASineByOneOverCosKH) {
  // Vs = 10, H = 1. NPTS = NFFT = 1024, DT = 0.01: bin 20 is a sine with 20 whole periods, at
  // omega = 20 DOMEGA; TF there is 1 / cos(k H) evaluated at the grid point 0.0001 above it.
  const int NPTS = 1024, bin = 20;
  const double DT = static_cast<double>(0.01F);
  const double DOMEGA = static_cast<double>(
      static_cast<float>(static_cast<double>(3.1415927F) * 2.0 / (1024.0 * DT)));
  const double omega = bin * DOMEGA;
  std::string record = sine_record(NPTS, bin);
  auto result = run("1\n1 250 1 0 0.25\n0 0 0 0 0\n0\n\n1 0 0 0\n1\n1.0 1024 0.02\n", record);
  ASSERT_EQ(result.status, 0) << result.standard_error;
  std::vector<double> surface = samples(file("TIME.OUT"), 42);
  ASSERT_EQ(surface.size(), static_cast<std::size_t>(NPTS));
  double gain = 1.0 / std::cos((omega + 0.0001) / 10.0);
  ASSERT_GT(std::fabs(gain), 2.5);  // well away from 1, so the test sees the column
  double worst = 0;
  for (int k = 0; k < NPTS; ++k) {
    double expected = gain * std::sin(2.0 * M_PI * bin * k / NPTS);
    worst = std::fmax(worst, std::fabs(surface[static_cast<std::size_t>(k)] - expected));
  }
  EXPECT_LT(worst, 1e-4 * std::fabs(gain));
}

TEST_F(TimeOut, AGridCutOffByTminRemovesASineAboveItsLastPoint) {
  // TMIN = 0.5 s: NSTEP = trunc(10.24 / 0.5) + 1 = 21 steps, bins 0..21; a sine at bin 40 is gone.
  const int NPTS = 1024, bin = 40;
  std::string record = sine_record(NPTS, bin);
  auto result = run("0\n0 0 0 0 0\n0\n\n1 0 0 0\n1\n1.0 1024 0.5\n", record);
  ASSERT_EQ(result.status, 0) << result.standard_error;
  EXPECT_EQ(file("TAVRO.OUT").size(), 22U * 55U);
  for (double value : samples(file("TIME.OUT"), 42)) {
    EXPECT_LT(std::fabs(value), 1e-5);
  }
}

}  // namespace
}  // namespace tavro
