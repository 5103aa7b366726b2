#include "platform/file_system.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/file_errors.h"
#include "platform/file_names.h"
#include "platform/run_time_error.h"

namespace platform {
namespace fs = std::filesystem;

void set_current_folder(std::string_view windows_path) {
  fs::path folder = map_windows_path(windows_path);
  std::error_code ec;
  fs::current_path(folder, ec);
  if (ec) throw RunTimeError(ErrorNumber::path_not_found, std::string(windows_path));
}

void make_folder(std::string_view windows_path) {
  fs::path folder = map_windows_path(windows_path);
  if (folder.filename().empty()) folder = folder.parent_path();  // "c:\temp\site\"
  std::error_code ec;
  if (!fs::create_directory(folder, ec)) throw access_error(folder, windows_path);
}

void copy_file(std::string_view source, std::string_view destination) {
  fs::path from = map_windows_path(source);
  fs::path to = map_windows_path(destination);
  std::error_code ec;
  if (!fs::is_regular_file(from, ec)) {
    throw RunTimeError(ErrorNumber::file_not_found, std::string(source));
  }
  if (!folder_exists(to.parent_path())) {
    throw RunTimeError(ErrorNumber::path_not_found, std::string(destination));
  }
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) throw RunTimeError(ErrorNumber::path_file_access_error, std::string(destination));
}

}  // namespace platform
