/*
 * Picks the run-time error for a failed open by checking whether the parent folder exists.
 */
#include "platform/file_errors.h"

#include <string>
#include <system_error>

namespace platform {

bool folder_exists(const std::filesystem::path& folder) {
  std::error_code ec;
  // A bare file name has an empty parent path; a failed lookup gives false instead of throwing.
  return std::filesystem::is_directory(folder.empty() ? std::filesystem::path(".") : folder, ec);
}

RunTimeError access_error(const std::filesystem::path& path, std::string_view windows_path) {
  ErrorNumber number = folder_exists(path.parent_path()) ? ErrorNumber::path_file_access_error
                                                         : ErrorNumber::path_not_found;
  return RunTimeError(number, std::string(windows_path));
}

}  // namespace platform
