// Runs example/program/DULM.bat and deldulminp.bat over a temporary c/temp tree, as the
// spectrum set-up form starts them: by /bin/sh, from the drive root.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "spectrum/response_spectrum.h"
#include "spectrum/spectrum_file.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace spectrum {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScopedTempDir;
using test_support::write_file;

const std::string dulm_inp_text = "histor2.th  DULMout.sp\r\n0.05 0.05 0.01 0.05\r\n12000 4 1.0000";

// A record of free-format items: a blank, then each item right-aligned in its field, every item
// after the first with one more blank in front.
std::string record(const std::vector<std::pair<std::string, std::size_t>>& items) {
  std::string text;
  for (const auto& [item, width] : items) {
    text.append(text.empty() ? 1 : 2, ' ');
    text.append(width > item.size() ? width - item.size() : 0, ' ');
    text.append(item);
  }
  text.append("\r\n");
  return text;
}

// TIME.OUT as the solver writes it with NFFT chosen by the search: one pair of search
// records, the header NPTS DT NFFT, one record per sample, every record ending in CR LF.
std::string time_out(const std::vector<std::string>& samples, std::size_t npts) {
  const std::string count = std::to_string(npts);
  std::string text = record({{"1", 11}});
  text += record({{count, 11}, {"1024.000000", 15}});
  text += record({{count, 11}, {"1.000000E-02", 15}, {"1024", 11}});
  for (const std::string& sample : samples) text += record({{sample, 15}});
  return text;
}

// The exit status of c/temp/`script` run with /bin/sh in the drive root `root`; its console
// goes to `console` when one is given.
int run_script(const fs::path& root, const std::string& script, std::string* console = nullptr) {
  const test_support::ProgramRun run =
      test_support::run_program("/bin/sh", root, {"c/temp/" + script});
  if (console != nullptr) *console = run.standard_output + run.standard_error;
  return run.status;
}

class DulmScriptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(temp_);
    fs::copy_file(EXAMPLE_PROGRAM_FOLDER "/DULM.bat", temp_ / "DULM.bat");
    fs::copy_file(EXAMPLE_PROGRAM_FOLDER "/deldulminp.bat", temp_ / "deldulminp.bat");
  }
  void make_site(const std::string& name, const std::string& input_name,
                 const std::string& time_out_text) {
    if (!input_name.empty()) write_file(temp_ / name / input_name, dulm_inp_text);
    write_file(temp_ / name / "TIME.OUT", time_out_text);
    fs::copy_file(DULM_EXECUTABLE, temp_ / name / "DULM.exe");
  }
  ScopedTempDir dir_;
  fs::path temp_ = dir_.path() / "c" / "temp";
};

TEST_F(DulmScriptsTest, TurnsTimeOutIntoAHistoryRunsDulmAndMarksTheEnd) {
  const std::vector<std::string> samples = {"2.000000E-02", "-1.000000E-02", "5.000000E-03",
                                            "0.000000E+00", "1.000000",      "-2.500000E-01",
                                            "3.000000E-02"};
  make_site("site1", "DULM.inp", time_out(samples, samples.size()));
  make_site("site10", "dulm.INP", time_out({"1.000000E-02"}, 1));
  make_site("site2", "", time_out(samples, samples.size()));         // no DULM.inp: left alone
  make_site("SITE3", "Dulm.inp", time_out({"1.000000E-02"}, 3));     // two samples short
  make_site("site", "DULM.inp", time_out(samples, samples.size()));  // not a numbered site
  write_file(temp_ / "SITE3" / "DULMout.sp", "spectrum of an earlier run\r\n");
  write_file(temp_ / "DULM.done", "stale mark\n");

  std::string console;
  EXPECT_EQ(run_script(dir_.path(), "DULM.bat", &console), 1) << console;

  EXPECT_EQ(read_file(temp_ / "site1" / "histor2.th"),
            "SURFACE ACCELERATION OF SITE1, FROM TIME.OUT OF THE SOLVER\r\n"
            "NFFT= 1024 (TRANSFORM LENGTH OF THE SOLVER RUN)\r\n"
            "ACCELERATION TIME HISTORY IN THE UNIT OF THE BASE RECORD (G)\r\n"
            "NPTS=     7, DT= 1.000000E-02 SEC\r\n"
            "  2.000000E-02  -1.000000E-02  5.000000E-03  0.000000E+00  1.000000\r\n"
            "  -2.500000E-01  3.000000E-02\r\n");
  const std::vector<double> values = {0.02, -0.01, 0.005, 0, 1, -0.25, 0.03};
  EXPECT_EQ(read_file(temp_ / "site1" / "DULMout.sp"),
            spectrum_text(response_spectrum(values, 0.01, 0.01, 5, 0.05)));
  EXPECT_EQ(read_file(temp_ / "site1" / "DULM.log"),
            "DULM: 7 samples every 0.01 s from histor2.th, 5 periods from 0.01 s to 0.05 s at "
            "damping 0.05, spectrum in DULMout.sp\n");
  EXPECT_TRUE(fs::exists(temp_ / "site10" / "DULMout.sp"));

  EXPECT_FALSE(fs::exists(temp_ / "site2" / "histor2.th"));
  EXPECT_FALSE(fs::exists(temp_ / "site2" / "DULM.log"));
  EXPECT_FALSE(fs::exists(temp_ / "site" / "histor2.th"));
  // A failed site keeps no spectrum that could pass for this run's, and no half history.
  EXPECT_FALSE(fs::exists(temp_ / "SITE3" / "DULMout.sp"));
  EXPECT_FALSE(fs::exists(temp_ / "SITE3" / "histor2.th"));
  EXPECT_FALSE(fs::exists(temp_ / "SITE3" / "histor2.th.tmp"));

  EXPECT_EQ(read_file(temp_ / "DULM.done"),
            "SITE3 failed: TIME.OUT: 1 of 3 samples\n"
            "site1 ok\n"
            "site10 ok\n");
}

TEST_F(DulmScriptsTest, ReportsAFailingDulmAndSucceedsWhenAllSitesDo) {
  make_site("site1", "DULM.inp", time_out({"1.000000E-02", "2.000000E-02"}, 2));
  std::string console;
  EXPECT_EQ(run_script(dir_.path(), "DULM.bat", &console), 0) << console;
  EXPECT_EQ(read_file(temp_ / "DULM.done"), "site1 ok\n");

  // A DULM.inp with a damping ratio of 1: DULM's own message reaches the mark.
  write_file(temp_ / "site1" / "DULM.inp",
             "histor2.th  DULMout.sp\r\n0.05 0.05 0.01 1\r\n12000 4 1.0000");
  EXPECT_EQ(run_script(dir_.path(), "DULM.bat"), 1);
  EXPECT_EQ(read_file(temp_ / "DULM.done"),
            "site1 failed: DULM.exe failed: DULM: DULM.inp, line 2: the damping ratio must be at "
            "least 0 and less than 1: 1\n");
  EXPECT_FALSE(fs::exists(temp_ / "site1" / "DULMout.sp"));
}

TEST_F(DulmScriptsTest, DeldulminpRemovesDulmInpFromTheSiteFoldersOnly) {
  make_site("site1", "DULM.inp", time_out({"1.000000E-02"}, 1));
  make_site("SITE2", "dulm.INP", time_out({"1.000000E-02"}, 1));
  make_site("site", "DULM.inp", time_out({"1.000000E-02"}, 1));
  write_file(temp_ / "DULM.inp", dulm_inp_text);
  EXPECT_EQ(run_script(dir_.path(), "deldulminp.bat"), 0);
  EXPECT_FALSE(fs::exists(temp_ / "site1" / "DULM.inp"));
  EXPECT_FALSE(fs::exists(temp_ / "SITE2" / "dulm.INP"));
  EXPECT_TRUE(fs::exists(temp_ / "site" / "DULM.inp"));
  EXPECT_TRUE(fs::exists(temp_ / "DULM.inp"));
  EXPECT_TRUE(fs::exists(temp_ / "site1" / "TIME.OUT"));
}

}  // namespace
}  // namespace spectrum
