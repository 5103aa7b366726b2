#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/temp_folder.h"

namespace eqlin::testing_files {

/// Every file under `folder` by its path relative to it, with its bytes.
inline std::map<std::string, std::string> files_under(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).string()] = test_support::read_file(entry.path());
  return files;
}

/// The same files with the same bytes; on a difference the names, not the bytes, are shown.
inline void expect_same_files(const std::map<std::string, std::string>& actual,
                              const std::map<std::string, std::string>& expected,
                              const std::string& label) {
  std::vector<std::string> actual_names, expected_names;
  for (const auto& [name, bytes] : actual) actual_names.push_back(name);
  for (const auto& [name, bytes] : expected) expected_names.push_back(name);
  EXPECT_EQ(actual_names, expected_names) << label;
  for (const auto& [name, bytes] : expected) {
    const auto found = actual.find(name);
    EXPECT_TRUE(found == actual.end() || found->second == bytes) << label << ": " << name;
  }
}

}  // namespace eqlin::testing_files
