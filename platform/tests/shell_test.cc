/*
 * Checks start_batch_file() by running real shell scripts, which write what they observe into a
 * file named "mark" in their working folder. Each test that starts a script moves into "c/temp"
 * first, because the child inherits that folder, and waits for the script before reading the
 * finished mark.
 */
#include "platform/shell.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/file_names.h"
#include "platform/run_time_error.h"
#include "platform/tests/drive_root_test.h"

namespace platform {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

class ShellTest : public testing::DriveRootTest {
 protected:
  static int wait_for(pid_t pid) {
    int status = 0;
    // This also reaps the child; the status is returned raw, for WIFEXITED and its kin.
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return status;
  }
};

// The leader of a new session has its own process identifier as session number, so the second line
// of the mark must equal `pid`. Inside $(...) the shell's $$ still names the script, so readlink
// sees the script's output and not the pipe of the substitution.
TEST_F(ShellTest, HiddenStartRunsTheScriptInTheCallersFolderAsANewSession) {
  // The script notes where it runs, its session and whether its output goes anywhere.
  write("c/temp/Tavro.bat",
        "pwd > mark\n"
        "cut -d ' ' -f 6 /proc/$$/stat >> mark\n"  // the session
        "[ -t 1 ] && echo tty >> mark\n"
        "out=$(readlink /proc/$$/fd/1); echo \"$out\" >> mark\n"
        "echo out; echo err >&2\n");
  std::filesystem::current_path(at("c/temp"));
  pid_t pid = start_batch_file("C:\\temp\\tavro.bat", WindowStyle::hidden);
  int status = wait_for(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The temporary folder may be reached through a symbolic link, whereas pwd is expected to print
  // the resolved path.
  std::string canonical_folder = std::filesystem::canonical(at("c/temp")).string();
  EXPECT_EQ(read("c/temp/mark"), canonical_folder + "\n" + std::to_string(pid) + "\n/dev/null\n");
}

TEST_F(ShellTest, StartDoesNotWaitForTheScript) {
  // Opening a fifo for reading blocks until a writer opens it, which holds the script at its first
  // line for as long as the test needs.
  write("c/temp/slow.bat", "read line < fifo\necho done > mark\n");
  ASSERT_EQ(::mkfifo(at("c/temp/fifo").c_str(), 0600), 0);
  std::filesystem::current_path(at("c/temp"));
  pid_t pid = start_batch_file("c:\\temp\\slow.bat", WindowStyle::hidden);
  // The script is still waiting for its line: the start returned before it ended.
  EXPECT_FALSE(std::filesystem::exists(at("c/temp/mark")));
  // With WNOHANG, 0 means that the child exists and has not ended yet.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0);
  write("c/temp/fifo", "go\n");
  wait_for(pid);
  EXPECT_EQ(read("c/temp/mark"), "done\n");
}

// Without DISPLAY no terminal is looked for, so the script's output must be the very file or pipe
// that this test process has as its own.
TEST_F(ShellTest, NormalWindowWithoutADisplayInheritsTheCallersOutput) {
  write("c/temp/DULM.bat", "out=$(readlink /proc/$$/fd/1); echo \"$out\" > mark\n");
  std::filesystem::current_path(at("c/temp"));
  const char* display = std::getenv("DISPLAY");
  // Copied before unsetenv(), after which the text behind `display` may no longer be read; the
  // pointer then only tells whether the variable was set.
  std::string saved = display != nullptr ? display : "";
  ::unsetenv("DISPLAY");
  pid_t pid = start_batch_file("c:\\temp\\DULM.bat", WindowStyle::normal_with_focus);
  if (display != nullptr) ::setenv("DISPLAY", saved.c_str(), 1);
  wait_for(pid);
  char own[4096] = {};
  // readlink() adds no terminating zero, so the length it returns marks the end.
  ssize_t length = ::readlink("/proc/self/fd/1", own, sizeof own - 1);
  ASSERT_GT(length, 0);
  EXPECT_EQ(read("c/temp/mark"), std::string(own, static_cast<std::size_t>(length)) + "\n");
}

TEST_F(ShellTest, AMissingBatchFileIsFileNotFound) {
  std::filesystem::create_directories(at("c/temp"));
  EXPECT_THAT([] { start_batch_file("C:\\temp\\tavro.bat", WindowStyle::hidden); },
              ThrowsMessage<RunTimeError>(
                  StrEq("Run-time error '53': File not found: C:\\temp\\tavro.bat")));
  // A folder with the right name is refused too: only a regular file counts as a script.
  std::filesystem::create_directories(at("c/temp/folder.bat"));
  EXPECT_THROW(start_batch_file("C:\\temp\\folder.bat", WindowStyle::hidden), RunTimeError);
}

}  // namespace
}  // namespace platform
