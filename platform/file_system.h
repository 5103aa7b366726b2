#pragma once

#include <string_view>

namespace platform {

/// The file-system operations of the desktop programs, on Windows paths (see file_names.h).
/// Each failure is a run-time error naming the path.

/// Makes the folder the process's working folder. Missing: 76 "Path not found".
void set_current_folder(std::string_view windows_path);

/// Creates one folder. Existing: 75 "Path/File access error"; parent missing: 76.
void make_folder(std::string_view windows_path);

/// Copies a file, replacing the destination, keeping the source's permissions.
/// Missing source: 53 "File not found"; destination folder missing: 76 "Path not found".
void copy_file(std::string_view source, std::string_view destination);

}  // namespace platform
