#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/file_names.h"
#include "test_support/temp_folder.h"

namespace platform::testing {

using test_support::ScopedTempDir;

/// A test whose Windows paths map below a fresh temporary folder; the working folder is put
/// back afterwards, so a test that changes it does not move the next one.
class DriveRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_folder_ = std::filesystem::current_path();
    set_drive_root(root_.path());
  }
  void TearDown() override { std::filesystem::current_path(previous_folder_); }

  /// The path below the drive root, as the platform spells it.
  std::filesystem::path at(const std::string& relative) const { return root_.path() / relative; }
  /// Writes the file below the drive root, making its folders first.
  void write(const std::string& relative, const std::string& content) const {
    test_support::write_file(at(relative), content);
  }
  /// The whole file below the drive root; empty when it cannot be read.
  std::string read(const std::string& relative) const {
    return test_support::read_file(at(relative));
  }

  ScopedTempDir root_;

 private:
  std::filesystem::path previous_folder_;
};

}  // namespace platform::testing
