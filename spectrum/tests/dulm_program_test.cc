// Runs the built DULM in a temporary site folder, as DULM.bat does.
#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/tests/scoped_temp_dir.h"
#include "spectrum/history.h"
#include "spectrum/response_spectrum.h"
#include "spectrum/spectrum_file.h"

namespace spectrum {
namespace {

using platform::testing::read_file;
using platform::testing::ScopedTempDir;
using platform::testing::write_file;

struct ProgramRun {
  int status;
  std::string out, err;
};

ProgramRun run_dulm_in(const std::filesystem::path& folder) {
  const std::string command =
      "cd '" + folder.string() + "' && '" DULM_EXECUTABLE "' >dulm.stdout 2>dulm.stderr";
  const int raw = std::system(command.c_str());
  ProgramRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(folder / "dulm.stdout"),
                 read_file(folder / "dulm.stderr")};
  std::filesystem::remove(folder / "dulm.stdout");
  std::filesystem::remove(folder / "dulm.stderr");
  return run;
}

class DulmProgramTest : public ::testing::Test {
 protected:
  std::filesystem::path at(const std::string& name) { return dir_.path() / name; }
  ScopedTempDir dir_;
};

TEST_F(DulmProgramTest, WritesTheSpectrumOfTheRecordThatDulmInpNames) {
  // Names in other letter cases than DULM.inp gives them, as on the Windows disk.
  write_file(at("dulm.INP"), "histor2.th  DULMout.sp\r\n2 2 0.01 0.05\r\n12000 4 1.0000");
  std::filesystem::copy_file(SPECTRUM_FIXTURES "/elCentro.AT2", at("HISTOR2.TH"));
  const ProgramRun run = run_dulm_in(dir_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "DULM: 1559 samples every 0.02 s from histor2.th, 200 periods from 0.01 s to 2 s at "
            "damping 0.05, spectrum in DULMout.sp\n");

  const std::string text = read_file(at("DULMout.sp"));
  const History record = read_history(SPECTRUM_FIXTURES "/elCentro.AT2", "e", 4, 12000);
  EXPECT_EQ(text, spectrum_text(response_spectrum(record.samples, 0.02, 0.01, 200, 0.05)));

  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "# T(s) SD(m) PSV(m/s) PSA(g)\r");
  std::getline(lines, line);
  EXPECT_EQ(line.substr(0, 5), "0.01 ");
  int count = 1;
  std::string last;
  while (std::getline(lines, line)) {
    ++count;
    last = line;
  }
  EXPECT_EQ(count, 200);
  EXPECT_EQ(last.substr(0, 2), "2 ");
  EXPECT_FALSE(std::filesystem::exists(at("DULMout.sp.tmp")));
}

TEST_F(DulmProgramTest, ScalesTheRecord) {
  write_file(at("DULM.inp"), "h.th  s.sp\r\n0.5 0.5 0.25 0.05\r\n10 1 2.0");
  write_file(at("h.th"), "3 0.1 NPTS, DT\n0.1 0.2\n-0.1\n");
  ASSERT_EQ(run_dulm_in(dir_.path()).status, 0);
  EXPECT_EQ(read_file(at("s.sp")), spectrum_text(response_spectrum(
                                       std::vector<double>{0.2, 0.4, -0.2}, 0.1, 0.25, 2, 0.05)));
}

TEST_F(DulmProgramTest, BadInputEndsWithOneLineAndStatusOneKeepingTheOldSpectrum) {
  struct Case {
    const char* input;
    const char* history;
    const char* message;
  };
  const Case cases[] = {
      {nullptr, "", "DULM: DULM.inp: the file is missing\n"},
      {"histor2.th  DULMout.sp\r\n2 2 0.00 0.05\r\n12000 4 1.0000", "",
       "DULM: DULM.inp, line 2: the period step must be greater than 0: 0\n"},
      {"histor2.th  DULMout.sp\r\n2 2 0.01 0.05\r\n12000 4 1.0000", nullptr,
       "DULM: histor2.th: the file is missing\n"},
      {"histor2.th  DULMout.sp\r\n2 2 0.01 0.05\r\n1000 4 1.0000", "elCentro",
       "DULM: histor2.th, line 4: 1559 samples are more than the limit of 1000 that DULM.inp "
       "sets\n"},
      {"histor2.th  DULMout.sp\r\n2 2 0.01 0.05\r\n12000 4 1.0000",
       "a\nb\nc\nNPTS=  3, DT= .01 SEC\n0.1 0.2\n",
       "DULM: histor2.th, line 5: the file ends after 2 of 3 samples\n"},
      // 100000 periods down to 0.001 s over 20000 samples of 1 s: some 1.6e10 sub-steps.
      {"histor2.th  DULMout.sp\r\n100 100 0.001 0.05\r\n20000 1 1.0000", "many",
       "DULM: DULM.inp, line 2: the spectrum of 20000 samples at so many periods would take "
       "more than 1e10 oscillator steps; take a longer period step or a shorter record\n"},
  };
  std::string many_zeros = "20000 1.0 NPTS, DT\n";
  for (int k = 0; k < 20000; ++k) many_zeros += "0\n";
  for (const Case& c : cases) {
    ScopedTempDir dir;
    auto at = [&](const char* name) { return dir.path() / name; };
    if (c.input) write_file(at("DULM.inp"), c.input);
    if (c.history && std::string(c.history) == "elCentro")
      std::filesystem::copy_file(SPECTRUM_FIXTURES "/elCentro.AT2", at("histor2.th"));
    else if (c.history && std::string(c.history) == "many")
      write_file(at("histor2.th"), many_zeros);
    else if (c.history)
      write_file(at("histor2.th"), c.history);
    write_file(at("DULMout.sp"), "old spectrum\r\n");
    const ProgramRun run = run_dulm_in(dir.path());
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read_file(at("DULMout.sp")), "old spectrum\r\n");
    EXPECT_FALSE(std::filesystem::exists(at("DULMout.sp.tmp")));
  }
}

}  // namespace
}  // namespace spectrum
