#pragma once

#include <sys/wait.h>

#include <cfenv>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/tests/scoped_temp_dir.h"

namespace tavro::testing {

using platform::testing::read_file;
using platform::testing::write_file;

/// A fresh temporary folder that is the working folder while the object lives.
class InTempFolder {
 public:
  InTempFolder() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder_.path());
    std::feclearexcept(FE_ALL_EXCEPT);
  }
  ~InTempFolder() { std::filesystem::current_path(previous_); }
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  platform::testing::ScopedTempDir folder_;
  std::filesystem::path previous_;
};

/// What a run of the built Tavro left: its exit status and both console streams.
struct RunResult {
  int status;
  std::string out;
  std::string err;
};

/// Runs Tavro without arguments in `folder`.
inline RunResult run_tavro(const std::filesystem::path& folder) {
  std::string command = "cd '" + folder.string() + "' && '" TAVRO_EXECUTABLE "' >.stdout 2>.stderr";
  int raw = std::system(command.c_str());
  RunResult result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(folder / ".stdout"),
                   read_file(folder / ".stderr")};
  std::filesystem::remove(folder / ".stdout");
  std::filesystem::remove(folder / ".stderr");
  return result;
}

inline constexpr const char* stop_line = "Stop - Program terminated.\r\n";

}  // namespace tavro::testing
