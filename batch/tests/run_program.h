#pragma once

#include <chrono>
#include <filesystem>
#include <thread>

#include "test_support/run_program.h"

namespace darnivo::testing {

using test_support::ProgramRun;
using test_support::run_program;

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
