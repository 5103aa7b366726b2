#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace eqlin {

/// Bad input: the message names the file, the line or key, and what is wrong.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A results file, or the results folder, that cannot be written: the message names it.
class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A results folder that another run holds: this run writes nothing.
class FolderInUse : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Throws an InputError naming `path` unless it is a regular file that exists.
inline void require_regular_file(const std::filesystem::path& path) {
  std::error_code code;
  if (!std::filesystem::is_regular_file(path, code))
    throw InputError(path.string() + ": " +
                     (std::filesystem::exists(path, code) ? "is not a file" : "no such file"));
}

}  // namespace eqlin
