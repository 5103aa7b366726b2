#pragma once

#include <filesystem>
#include <string>

namespace test_support {

/// A fresh folder under the system's temporary folder, removed with everything in it. A folder
/// that cannot be made ends the test program with a message.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// Makes `folder` the working folder while it lives, then puts the previous one back.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::filesystem::path& folder);
  ~WorkingFolder();
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

/// Writes `content` as the whole file, making its folders first.
void write_file(const std::filesystem::path& path, const std::string& content);

/// The whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace test_support
