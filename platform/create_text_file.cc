#include "platform/create_text_file.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/file_names.h"
#include "platform/run_time_error.h"

namespace platform {

TextStream create_text_file(std::string_view windows_path) {
  std::filesystem::path path = map_windows_path(windows_path);
  // Empty the file here, then let the appending stream write to it: one writer, one behaviour.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fclose(file) != 0) {
    std::error_code ec;
    std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    bool folder_exists = std::filesystem::is_directory(folder, ec);
    throw RunTimeError(
        folder_exists ? ErrorNumber::path_file_access_error : ErrorNumber::path_not_found,
        std::string(windows_path));
  }
  return TextStream::open_for_appending(windows_path);
}

}  // namespace platform
