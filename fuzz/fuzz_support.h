#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace fuzz {

/// Makes the process work in a fresh folder of its own under the temporary folder, once: the
/// targets write the files their program reads (and the programs write theirs) there. A normal
/// exit removes it.
inline const std::filesystem::path& work_folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "lorvane-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::filesystem::current_path(pattern);
    return std::filesystem::path(pattern);
  }();
  static const bool removed_at_exit = [] {
    return std::atexit([] {
             std::error_code ignored;
             std::filesystem::current_path(folder.parent_path(), ignored);
             std::filesystem::remove_all(folder, ignored);
           }) == 0;
  }();
  (void)removed_at_exit;
  return folder;
}

/// Removes everything in the work folder: each input then starts from the same files, and the
/// files that runs write (under names that are fuzzed too) do not pile up.
inline void empty_work_folder() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(work_folder(), ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}

/// Writes the input as the file `name` in the work folder.
inline void write_input(const std::string& name, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(work_folder() / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline void write_text(const std::string& name, std::string_view text) {
  write_input(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace fuzz
