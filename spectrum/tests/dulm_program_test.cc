// Runs the built DULM in a temporary site folder, as DULM.bat does.
#include <sstream>

#include <gtest/gtest.h>

#include "spectrum/history.h"
#include "spectrum/response_spectrum.h"
#include "spectrum/spectrum_file.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace spectrum {
namespace {

using test_support::read_file;
using test_support::ScopedTempDir;
using test_support::write_file;

using test_support::ProgramRun;

// The program takes no arguments and looks for its files in the working folder, so the folder's
// content is all that a test can vary. The build must define DULM_EXECUTABLE, and
// SPECTRUM_FIXTURES for the tests that copy records.
ProgramRun run_dulm_in(const std::filesystem::path& folder) {
  return test_support::run_program(DULM_EXECUTABLE, folder);
}

class DulmProgramTest : public ::testing::Test {
 protected:
  std::filesystem::path at(const std::string& name) { return dir_.path() / name; }
  ScopedTempDir dir_;
};

// Follows a good run from end to end: exit status, both console streams, the spectrum file's exact
// text and the removal of the temporary file.
TEST_F(DulmProgramTest, WritesTheSpectrumOfTheRecordThatDulmInpNames) {
  // Names in other letter cases than DULM.inp gives them, as on the Windows disk.
  write_file(at("dulm.INP"), "histor2.th  DULMout.sp\r\n2 2 0.01 0.05\r\n12000 4 1.0000");
  // The file on disk is HISTOR2.TH while DULM.inp says histor2.th; the console line below must
  // keep the spelling of DULM.inp.
  std::filesystem::copy_file(SPECTRUM_FIXTURES "/elCentro.AT2", at("HISTOR2.TH"));
  const ProgramRun run = run_dulm_in(dir_.path());
  ASSERT_EQ(run.status, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error, "");
  EXPECT_EQ(run.standard_output,
            "DULM: 1559 samples every 0.02 s from histor2.th, 200 periods from 0.01 s to 2 s at "
            "damping 0.05, spectrum in DULMout.sp\n");

  const std::string text = read_file(at("DULMout.sp"));
  // The expected text comes from the same library functions, called in this process. The
  // comparison therefore proves that the program passes the right values through and writes them
  // unchanged, not that the oscillator's numbers are right. The capacity of 12000 is ample for the
  // record's 1559 samples.
  const History record = read_history(SPECTRUM_FIXTURES "/elCentro.AT2", "e", 4, 12000);
  EXPECT_EQ(text, spectrum_text(response_spectrum(record.samples, 0.02, 0.01, 200, 0.05)));

  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  // getline removes only the LF, so the CR of the line end stays in `line`.
  EXPECT_EQ(line, "# T(s) SD(m) PSV(m/s) PSA(g)\r");
  std::getline(lines, line);
  // The blank after 0.01 matters: it shows that no further digits follow the period.
  EXPECT_EQ(line.substr(0, 5), "0.01 ");
  // Starts at 1 because the first period's line has already been taken; the loop must find the
  // other 199.
  int count = 1;
  std::string last;
  while (std::getline(lines, line)) {
    ++count;
    last = line;
  }
  EXPECT_EQ(count, 200);
  // The last period is 200 * 0.01, which the general format prints as a plain 2 without decimals.
  EXPECT_EQ(last.substr(0, 2), "2 ");
  EXPECT_FALSE(std::filesystem::exists(at("DULMout.sp.tmp")));
}

// A scale of 2 turns the samples 0.1, 0.2 and -0.1 into 0.2, 0.4 and -0.2. Doubling is exact in
// binary, so the texts can be compared whole. The step of 0.25 up to 0.5 gives two periods.
TEST_F(DulmProgramTest, ScalesTheRecord) {
  write_file(at("DULM.inp"), "h.th  s.sp\r\n0.5 0.5 0.25 0.05\r\n10 1 2.0");
  write_file(at("h.th"), "3 0.1 NPTS, DT\n0.1 0.2\n-0.1\n");
  ASSERT_EQ(run_dulm_in(dir_.path()).status, 0);
  EXPECT_EQ(read_file(at("s.sp")), spectrum_text(response_spectrum(
                                       std::vector<double>{0.2, 0.4, -0.2}, 0.1, 0.25, 2, 0.05)));
}

TEST_F(DulmProgramTest, BadInputEndsWithOneLineAndStatusOneKeepingTheOldSpectrum) {
  // A null `input` or `history` means that the file is not created, while "" creates an empty
  // history. The history "many" is a keyword for the long record built below, not file content.
  struct Case {
    const char* input;
    const char* history;
    const char* message;
  };
  // The overflow cases differ in where the limit of about 1.8e308 is crossed. With the scale
  // 1e308, sample 1 becomes 9.8e307 m/s^2 and passes, but sample 2 becomes 1.96e308 and blames the
  // scale. A sample of 1e308 g overflows by itself, so its own line is named. One of 1e306 g is
  // finite in m/s^2 and fails only in the response.
  const Case cases[] = {
      {nullptr, "", "DULM: DULM.inp: the file is missing\n"},
      {"histor2.th  DULMout.sp\r\n2 2 0.00 0.05\r\n12000 4 1.0000", "",
       "DULM: DULM.inp, line 2: the period step must be greater than 0: 0\n"},
      {"histor2.th  DULMout.sp\r\n2 2 0.01 0.05\r\n12000 4 1.0000", nullptr,
       "DULM: histor2.th: the file is missing\n"},
      {"histor2.th  DULMout.sp\r\n2 2 0.01 0.05\r\n12000 4 1.0000",
       "a\nb\nc\nNPTS=  10000001, DT= .01 SEC\n0.1 0.2\n",
       "DULM: histor2.th, line 4: 10000001 samples are more than the 10000000 that DULM can "
       "hold\n"},
      // Nothing but finite numbers is written: an overflow names the line that caused it.
      {"histor2.th  DULMout.sp\r\n1 1 0.1 0.05\r\n12000 1 1e308", "3 0.1 NPTS, DT\n0.1 0.2\n-0.1\n",
       "DULM: DULM.inp, line 3: the scale factor 1e+308 makes sample 2 (0.2, histor2.th line 2) "
       "overflow\n"},
      {"histor2.th  DULMout.sp\r\n1 1 0.1 0.05\r\n12000 1 1", "3 0.1 NPTS, DT\n0.1\n1e308 -0.1\n",
       "DULM: histor2.th, line 3: the sample 1e+308 g overflows in m/s^2\n"},
      {"histor2.th  DULMout.sp\r\n1 1 0.1 0.05\r\n12000 1 1", "3 0.1 NPTS, DT\n0.1\n-0.1\n1e306\n",
       "DULM: histor2.th, line 4: the response at the period 0.1 s overflows: the largest sample "
       "is 1e+306 g\n"},
      {"histor2.th  DULMout.sp\r\n1e-296 1e-296 1e-300 0.05\r\n12000 1 1",
       "3 0.1 NPTS, DT\n0.1\n-0.1\n1\n",
       "DULM: DULM.inp, line 2: the response at the period 1e-300 s with DT = 0.1 s is not a "
       "finite number\n"},
      // An output file that is an input file would destroy it.
      {"histor2.th  HISTOR2.TH\r\n1 1 0.1 0.05\r\n12000 1 1", "3 0.1 NPTS, DT\n0.1\n-0.1\n1\n",
       "DULM: DULM.inp, line 1: the spectrum file HISTOR2.TH would overwrite an input file; give "
       "it a name of its own\n"},
      {"histor2.th  ./dulm.inp\r\n1 1 0.1 0.05\r\n12000 1 1", "3 0.1 NPTS, DT\n0.1\n-0.1\n1\n",
       "DULM: DULM.inp, line 1: the spectrum file ./dulm.inp would overwrite an input file; give "
       "it a name of its own\n"},
      {"histor2.th  DULMout.sp\r\n2 2 0.01 0.05\r\n12000 4 1.0000",
       "a\nb\nc\nNPTS=  3, DT= .01 SEC\n0.1 0.2\n",
       "DULM: histor2.th, line 5: the file ends after 2 of 3 samples\n"},
      // 100000 periods down to 0.001 s over 20000 samples of 1 s: some 1.6e10 sub-steps.
      {"histor2.th  DULMout.sp\r\n100 100 0.001 0.05\r\n20000 1 1.0000", "many",
       "DULM: DULM.inp, line 2: the spectrum of 20000 samples at so many periods would take "
       "more than 1e10 oscillator steps; take a longer period step or a shorter record\n"},
  };
  // The header's count matches the 20000 zeros, so the record is read without error and the run
  // gets as far as the bound on oscillator steps.
  std::string many_zeros = "20000 1.0 NPTS, DT\n";
  for (int k = 0; k < 20000; ++k) many_zeros += "0\n";
  for (const Case& c : cases) {
    // A new folder for each case keeps files of an earlier case from standing in for ones that
    // this case leaves out.
    ScopedTempDir dir;
    auto at = [&](const char* name) { return dir.path() / name; };
    if (c.input) write_file(at("DULM.inp"), c.input);
    if (c.history && std::string(c.history) == "elCentro")
      std::filesystem::copy_file(SPECTRUM_FIXTURES "/elCentro.AT2", at("histor2.th"));
    else if (c.history && std::string(c.history) == "many")
      write_file(at("histor2.th"), many_zeros);
    else if (c.history)
      write_file(at("histor2.th"), c.history);
    // An earlier result is in place before the run, so the checks below can show that a failed run
    // neither replaces nor empties it.
    write_file(at("DULMout.sp"), "old spectrum\r\n");
    const ProgramRun run = run_dulm_in(dir.path());
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_EQ(run.standard_error, c.message);
    EXPECT_EQ(run.standard_output, "");
    EXPECT_EQ(read_file(at("DULMout.sp")), "old spectrum\r\n");
    EXPECT_FALSE(std::filesystem::exists(at("DULMout.sp.tmp")));
    // Matters most for the case whose spectrum file is ./dulm.inp: the input must survive byte for
    // byte.
    if (c.input) {
      EXPECT_EQ(read_file(at("DULM.inp")), c.input);
    }
    // Only histories given as literal text with a header are compared; null, the empty text and
    // the keyword "many" do not contain NPTS and are skipped.
    if (c.history && std::string(c.history).find("NPTS") != std::string::npos) {
      EXPECT_EQ(read_file(at("histor2.th")), c.history);
    }
  }
}

// Periods 1e300 and a step of 1e-300 once made the period count an integer conversion of an
// infinite quotient.
TEST_F(DulmProgramTest, APeriodCountBeyondAnyIntegerIsTheLinesError) {
  // The quotient 1e300 / 1e-300 would be 1e600, far above the largest double, so it becomes
  // infinite. period_count answers that with count_beyond_range, and the user sees the ordinary
  // message about too many periods.
  for (const char* name : {"DULM.inp", "h.th"})
    std::filesystem::copy_file(std::string(SPECTRUM_FIXTURES "/period_count_inf/") + name,
                               at(name));
  const ProgramRun run = run_dulm_in(dir_.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standard_error,
            "DULM: DULM.inp, line 2: more than 100000 periods from 1e-300 to 1e+300\n");
  EXPECT_FALSE(std::filesystem::exists(at("s.sp")));
}

// Line 3 carries 12000 whatever the record holds: the record's own NPTS decides.
TEST_F(DulmProgramTest, ReadsARecordLongerThanLineThreesCount) {
  std::string history = "a\r\nb\r\nc\r\nNPTS= 16000, DT= .00500 SEC\r\n";
  std::vector<double> samples;
  for (int k = 0; k < 16000; ++k) {
    samples.push_back(k % 40 < 20 ? 0.25 : -0.25);
    history += k % 40 < 20 ? "0.25\r\n" : "-0.25\r\n";
  }
  write_file(at("DULM.inp"), "histor2.th  DULMout.sp\r\n1 1 0.1 0.05\r\n12000 4 1.0000");
  write_file(at("histor2.th"), history);
  const ProgramRun run = run_dulm_in(dir_.path());
  ASSERT_EQ(run.status, 0) << run.standard_error;
  // All 16000 samples enter the expected spectrum, so a run that stopped at 12000 would differ.
  // The 10 periods are 1 / 0.1.
  EXPECT_EQ(read_file(at("DULMout.sp")),
            spectrum_text(response_spectrum(samples, 0.005, 0.1, 10, 0.05)));
}

}  // namespace
}  // namespace spectrum
