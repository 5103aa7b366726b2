#pragma once

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/tests/scoped_temp_dir.h"

namespace darnivo::testing {

struct ProgramRun {
  int status;
  std::string standard_output;
  std::string standard_error;
};

/// Runs a program without arguments in `folder` and waits for it.
inline ProgramRun run_program(const std::filesystem::path& program, const std::filesystem::path& folder) {
  platform::testing::ScopedTempDir out;
  std::string command = "cd '" + folder.string() + "' && '" + program.string() + "' > '" +
                        (out.path() / "stdout").string() + "' 2> '" + (out.path() / "stderr").string() + "'";
  int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, platform::testing::read_file(out.path() / "stdout"),
          platform::testing::read_file(out.path() / "stderr")};
}

/// Waits until `path` exists, for at most two minutes: the batch file that the driver starts
/// runs on after the driver has ended.
inline bool wait_for_file(const std::filesystem::path& path) {
  for (int i = 0; i < 1200; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace darnivo::testing
