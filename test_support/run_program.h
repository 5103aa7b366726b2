#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

/// What a program run left: its exit status (-1 when a signal ended it) and both console
/// streams.
struct ProgramRun {
  int status;
  std::string standard_output;
  std::string standard_error;
};

/// Runs `program` with `arguments` in `folder`, standard input from /dev/null, and waits for
/// it. Started directly (posix_spawn), so no name needs quoting for a shell. Given
/// `standard_output`, a descriptor of the caller's, the program writes to a copy of it instead,
/// and the run's standard_output stays empty.
ProgramRun run_program(const std::filesystem::path& program, const std::filesystem::path& folder,
                       const std::vector<std::string>& arguments = {}, int standard_output = -1);

}  // namespace test_support
