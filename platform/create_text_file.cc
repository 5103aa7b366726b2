#include "platform/create_text_file.h"

#include <cstdio>
#include <filesystem>

#include "platform/file_errors.h"
#include "platform/file_names.h"

namespace platform {

TextStream create_text_file(std::string_view windows_path) {
  std::filesystem::path path = map_windows_path(windows_path);
  // Empty the file here, then let the appending stream write to it: one writer, one behaviour.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fclose(file) != 0) throw access_error(path, windows_path);
  return TextStream::open_for_appending(windows_path);
}

}  // namespace platform
