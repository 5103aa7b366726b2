#pragma once

#include <cfenv>
#include <filesystem>

#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace tavro::testing {

using test_support::read_file;
using test_support::write_file;

/// A fresh temporary folder that is the working folder while the object lives.
class InTempFolder {
 public:
  InTempFolder() { std::feclearexcept(FE_ALL_EXCEPT); }
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  test_support::ScopedTempDir folder_;
  test_support::WorkingFolder working_{folder_.path()};
};

using test_support::ProgramRun;

/// Runs Tavro without arguments in `folder`.
inline ProgramRun run_tavro(const std::filesystem::path& folder) {
  return test_support::run_program(TAVRO_EXECUTABLE, folder);
}

inline constexpr const char* stop_line = "Stop - Program terminated.\r\n";

}  // namespace tavro::testing
