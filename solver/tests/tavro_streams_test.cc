// Runs of the built Tavro whose console streams are closed, full or a closed pipe, or whose
// files meet a file-size limit: every failed write is reported, never a death by a signal, and
// the report never lands in a result file.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "solver/tests/solver_test_support.h"

extern char** environ;

namespace tavro {
namespace {

using platform::testing::ScopedTempDir;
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
// the exit status, -1 for a death by a signal.
int run_in_shell(const std::filesystem::path& folder, const std::string& shell,
                 const std::string& redirections) {
  std::string command =
      "cd '" + folder.string() + "' && " + shell + " exec '" TAVRO_EXECUTABLE "' " + redirections;
  int raw = std::system(("/bin/sh -c \"" + command + "\"").c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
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
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  std::string report = (folder.path() / "pipe-report.txt").string();
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, report.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, folder.path().c_str());
  char program[] = TAVRO_EXECUTABLE;
  char* argv[] = {program, nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, program, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_THAT(read_file(report), HasSubstr(" : run-time error F6421: WRITE(CON)\r\n"));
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
