// Runs of the built DULM whose console is full, closed or a pipe without a reader, or whose
// spectrum file meets a file-size limit: a console line that is lost is a failed run reported on
// standard error, never a silent success or a death by a signal, and the spectrum is complete.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace spectrum {
namespace {

using test_support::ProgramRun;
using test_support::read_file;
using test_support::ScopedTempDir;
using test_support::write_file;
using ::testing::HasSubstr;
using ::testing::Not;

const char* const console_line =
    "DULM: 3 samples every 0.1 s from h.th, 1000 periods from 0.01 s to 10 s at damping 0.05, "
    "spectrum in s.sp\n";

// A site folder with a spectrum of 1000 periods, some 50 kB.
void write_site(const std::filesystem::path& folder) {
  write_file(folder / "DULM.inp", "h.th  s.sp\r\n10 10 0.01 0.05\r\n10 1 1.0");
  write_file(folder / "h.th", "3 0.1 NPTS, DT\n0.1 0.2\n-0.1\n");
}

// Runs DULM in `folder` through /bin/sh with `shell` before it and `redirections` after it.
// The program's name reaches the shell as $0, so it needs no quoting.
ProgramRun run_in_shell(const std::filesystem::path& folder, const std::string& shell,
                        const std::string& redirections) {
  return test_support::run_program("/bin/sh", folder,
                                   {"-c", shell + " exec \"$0\" " + redirections, DULM_EXECUTABLE});
}

TEST(DulmStreams, AConsoleLineThatCannotBeWrittenIsAFailureWithACompleteSpectrum) {
  ScopedTempDir reference;
  write_site(reference.path());
  const ProgramRun normal = test_support::run_program(DULM_EXECUTABLE, reference.path());
  ASSERT_EQ(normal.status, 0) << normal.standard_error;
  ASSERT_EQ(normal.standard_output, console_line);
  const std::string spectrum = read_file(reference.path() / "s.sp");

  struct Case {
    const char* redirections;
    const char* report;
  };
  const Case cases[] = {
      {">/dev/full", "DULM: standard output: cannot be written: No space left on device\n"},
      {">&-", "DULM: standard output: cannot be written: Bad file descriptor\n"},
      {"<&- >&-", "DULM: standard output: cannot be written: Bad file descriptor\n"},
  };
  for (const Case& c : cases) {
    ScopedTempDir folder;
    write_site(folder.path());
    const ProgramRun run = run_in_shell(folder.path(), "", c.redirections);
    EXPECT_EQ(run.status, 1) << c.redirections;
    EXPECT_EQ(run.standard_error, c.report) << c.redirections;
    EXPECT_EQ(read_file(folder.path() / "s.sp"), spectrum) << c.redirections;
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "s.sp.tmp")) << c.redirections;
  }
}

TEST(DulmStreams, APipeWithoutAReaderIsAFailureNotASignal) {
  ScopedTempDir folder;
  write_site(folder.path());
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::close(pipe_ends[0]);
  const ProgramRun run =
      test_support::run_program(DULM_EXECUTABLE, folder.path(), {}, pipe_ends[1]);
  ::close(pipe_ends[1]);
  ASSERT_NE(run.status, -1) << "ended by a signal";
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standard_error, "DULM: standard output: cannot be written: Broken pipe\n");
}

// With every console stream closed, no file the run opens takes their place: neither the
// console line nor the report of a failed run lands in the spectrum or an input.
TEST(DulmStreams, ClosedConsoleStreamsNeverBecomeFiles) {
  for (const char* history : {"3 0.1 NPTS, DT\n0.1 0.2\n-0.1\n", "3 0.1 NPTS, DT\n0.1\n"}) {
    ScopedTempDir folder;
    write_site(folder.path());
    write_file(folder.path() / "h.th", history);
    EXPECT_EQ(run_in_shell(folder.path(), "", "<&- >&- 2>&-").status, 1);
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      EXPECT_THAT(read_file(entry.path()), Not(HasSubstr("DULM:"))) << entry.path();
  }
}

// Under a file-size limit the spectrum file is one that cannot be written, not a death by
// SIGXFSZ with no report; the console says nothing of a spectrum.
TEST(DulmStreams, AFileSizeLimitIsAWriteError) {
  ScopedTempDir folder;
  write_site(folder.path());
  const ProgramRun run = run_in_shell(folder.path(), "ulimit -f 8;", "");
  ASSERT_NE(run.status, -1) << "ended by a signal";
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.standard_error, HasSubstr("DULM: s.sp: cannot be written"));
  EXPECT_EQ(run.standard_output, "");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "s.sp"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "s.sp.tmp"));
}

}  // namespace
}  // namespace spectrum
