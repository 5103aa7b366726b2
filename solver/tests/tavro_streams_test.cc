// Runs of the built Tavro whose console streams are closed, full or a closed pipe, or whose
// files meet a file-size limit: every failed write is reported, never a death by a signal, and
// the report never lands in a result file.

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "solver/tests/solver_test_support.h"

namespace tavro {
namespace {

using test_support::ScopedTempDir;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::read_file;
using testing::run_tavro;
using testing::stop_line;
using testing::write_file;

// One layer on a rigid base at 2001 frequencies: TAVRO.OUT of some 110 kB.
const char* const many_frequencies =
    "1\n1 250 1 0.05 0.25\n0 1000 1 0.02 0.25\n1\n10\n1 1 0.5 2000\n0\n";
// A layer of Young's modulus 0: the run fails at its first frequency.
const char* const failing_model = "1\n1 0 1 0.05 0.25\n0 1000 1 0.02 0.25\n1\n10\n0 0 0 0\n0\n";

// Runs Tavro in `folder` through /bin/sh with `shell` before it and `redirections` after it;
// the exit status, -1 for a death by a signal. The solver's name reaches the shell as $0, so
// it needs no quoting.
int run_in_shell(const std::filesystem::path& folder, const std::string& shell,
                 const std::string& redirections) {
  return test_support::run_program("/bin/sh", folder,
                                   {"-c", shell + " exec \"$0\" " + redirections, TAVRO_EXECUTABLE})
      .status;
}

TEST(TavroStreams, ClosedConsoleStreamsNeverBecomeResultFiles) {
  ScopedTempDir folder;
  write_file(folder.path() / "Tavro.inp", failing_model);
  EXPECT_EQ(run_in_shell(folder.path(), "", ">&- 2>&-"), 1);
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    EXPECT_THAT(read_file(entry.path()), Not(HasSubstr("run-time error"))) << entry.path();

  write_file(folder.path() / "Tavro.inp", many_frequencies);
  EXPECT_EQ(run_in_shell(folder.path(), "", "<&- >&- 2>&-"), 0);
  const std::string closed_run = read_file(folder.path() / "TAVRO.OUT");
  ASSERT_EQ(run_tavro(folder.path()).status, 0);
  EXPECT_EQ(closed_run, read_file(folder.path() / "TAVRO.OUT"));
}

TEST(TavroStreams, AStopLineThatCannotBeWrittenIsAFailureWithCompleteFiles) {
  ScopedTempDir folder;
  write_file(folder.path() / "Tavro.inp", many_frequencies);
  ASSERT_EQ(run_tavro(folder.path()).status, 0);
  const std::string complete = read_file(folder.path() / "TAVRO.OUT");

  EXPECT_EQ(run_in_shell(folder.path(), "", ">/dev/full 2>report.txt"), 1);
  EXPECT_THAT(read_file(folder.path() / "report.txt"),
              HasSubstr(" : run-time error F6421: WRITE(CON)\r\n- write error\r\n"));
  EXPECT_EQ(read_file(folder.path() / "TAVRO.OUT"), complete);

  // A pipe whose reader is gone: once a death by SIGPIPE without a report.
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::close(pipe_ends[0]);
  const test_support::ProgramRun run =
      test_support::run_program(TAVRO_EXECUTABLE, folder.path(), {}, pipe_ends[1]);
  ::close(pipe_ends[1]);
  ASSERT_NE(run.status, -1) << "ended by a signal";
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.standard_error, HasSubstr(" : run-time error F6421: WRITE(CON)\r\n"));
  EXPECT_EQ(read_file(folder.path() / "TAVRO.OUT"), complete);
}

// Under a file-size limit the failing write is reported as on a full disk, not a death by
// SIGXFSZ with no report.
TEST(TavroStreams, AFileSizeLimitIsAWriteError) {
  ScopedTempDir folder;
  write_file(folder.path() / "Tavro.inp", many_frequencies);
  EXPECT_EQ(run_in_shell(folder.path(), "ulimit -f 8;", ">/dev/null 2>report.txt"), 1);
  const std::string report = read_file(folder.path() / "report.txt");
  EXPECT_THAT(report, HasSubstr(" : run-time error F6421: WRITE("));
  EXPECT_THAT(report, HasSubstr("- write error\r\n"));
  EXPECT_THAT(report, Not(HasSubstr(stop_line)));
}

}  // namespace
}  // namespace tavro
