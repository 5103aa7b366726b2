/*
 * Starts a shell script in a process of its own and hands back the process identifier. The path is
 * mapped and checked first, then the window style decides the child's standard streams and whether
 * a terminal program goes in front of "/bin/sh script". Nothing here waits for the child, so
 * reaping it is left to the caller.
 */
#include "platform/shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_names.h"
#include "platform/run_time_error.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace platform {
namespace {

namespace fs = std::filesystem;

// The first of `names` found as an executable on PATH.
std::string find_on_path(std::initializer_list<const char*> names) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  // The order of `names` outranks the order of PATH: all folders are tried for the first name
  // before the second is looked for.
  for (const char* name : names) {
    std::string_view rest = path;
    while (!rest.empty()) {
      auto colon = rest.find(':');
      std::string folder(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      // An empty entry means the working folder: "/bin::/usr/bin" tries "/bin", "." and
      // "/usr/bin".
      std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return {};
}

}  // namespace

pid_t start_batch_file(std::string_view windows_path, WindowStyle style) {
  fs::path script = map_windows_path(windows_path);
  std::error_code ec;
  // Without this check the shell itself would start, and the missing script would show only in its
  // exit status.
  if (!fs::is_regular_file(script, ec)) {
    throw RunTimeError(ErrorNumber::file_not_found, std::string(windows_path));
  }

  std::vector<std::string> args;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (style == WindowStyle::hidden) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  } else if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0') {
    if (std::string terminal = find_on_path({"x-terminal-emulator", "xterm"}); !terminal.empty()) {
      // The identifier returned is then that of the terminal program, not of the shell.
      args = {terminal, "-e"};
    }
  }
  args.insert(args.end(), {"/bin/sh", script.string()});

  std::vector<char*> argv;
  // These pointers lead into the strings of `args`, which must not change until posix_spawn() has
  // returned.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  pid_t pid = 0;
  // posix_spawn() returns the error number and does no PATH search, so argv[0] has to be a path.
  int status = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (status != 0)
    throw RunTimeError(ErrorNumber::invalid_procedure_call, std::string(windows_path));
  return pid;
}

}  // namespace platform
