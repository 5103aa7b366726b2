#pragma once

#include <sys/types.h>
#include <string_view>

namespace platform {

enum class WindowStyle {
  hidden,             // standard input, output and error on /dev/null
  normal_with_focus,  // a terminal window when a display and a terminal exist, else the caller's
};

/// Starts a batch file through the command interpreter (/bin/sh) as a new session in the
/// caller's working folder, without waiting, and returns its process identifier.
/// A missing file is run-time error 53 "File not found"; a start that fails is 5.
pid_t start_batch_file(std::string_view windows_path, WindowStyle style);

}  // namespace platform
