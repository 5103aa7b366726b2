/*
 * Starts a child process with its console streams redirected, waits for it to end and returns its
 * status and output. The streams go to files in a temporary folder rather than through pipes, so
 * the child cannot block on a full pipe while the parent waits.
 */
#include "test_support/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>

#include "test_support/temp_folder.h"

extern char** environ;

namespace test_support {

ProgramRun run_program(const std::filesystem::path& program, const std::filesystem::path& folder,
                       const std::vector<std::string>& arguments, int standard_output) {
  ScopedTempDir console;
  const std::string out = (console.path() / "stdout").string();
  const std::string err = (console.path() / "stderr").string();
  const std::string folder_name = folder.string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (standard_output >= 0)
    posix_spawn_file_actions_adddup2(&actions, standard_output, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The actions run in the order added and before the program is started, so a relative program
  // path containing a slash is looked up from `folder`.
  posix_spawn_file_actions_addchdir_np(&actions, folder_name.c_str());

  std::string program_name = program.string();
  std::vector<std::string> words{program_name};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers refer to the strings in `words`, which must not grow or change from here until
  // the spawn.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int failed = posix_spawn(&pid, program_name.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::system_error(failed, std::generic_category(), program_name);
  int status = 0;
  // A signal handled by the caller can interrupt the wait, which is then taken up again.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
}

}  // namespace test_support
