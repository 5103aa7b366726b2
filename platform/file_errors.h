#pragma once

#include <filesystem>
#include <string_view>

#include "platform/run_time_error.h"

namespace platform {

/// Whether `folder` is a folder; an empty path means the working folder.
bool folder_exists(const std::filesystem::path& folder);

/// The run-time error for the file or folder at `path` (spelled `windows_path` by the program)
/// that could not be opened or made: 76 "Path not found" when the folder that should hold it is
/// missing, otherwise 75 "Path/File access error".
RunTimeError access_error(const std::filesystem::path& path, std::string_view windows_path);

}  // namespace platform
