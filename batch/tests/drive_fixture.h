#pragma once

#include <filesystem>
#include <string>

#include "platform/file_names.h"
#include "test_support/temp_folder.h"

namespace darnivo::testing {

using test_support::read_file;
using test_support::write_file;

inline const std::filesystem::path fixtures = WORKBOOK_FIXTURES;

/// A temporary drive root laid out as the driver expects it: the site workbook (a copy of a
/// fixture workbook) at d/Lorvane/Percobaan/darnivo.xls, the program folder d/lorvane/program
/// with small stand-ins for the programs, the base record and the batch files, and an empty
/// c/temp. The working folder returns to where it was when the fixture ends.
class DriveFixture {
 public:
  explicit DriveFixture(const std::string& workbook = "traced.xls") {
    platform::set_drive_root(dir_.path());
    std::filesystem::create_directories(at("d/Lorvane/Percobaan"));
    std::filesystem::copy_file(fixtures / workbook, at("d/Lorvane/Percobaan/darnivo.xls"));
    for (const char* name :
         {"Tavro.exe", "extern.th", "Tavro.bat", "DULM.bat", "deldulminp.bat", "DULM.exe"}) {
      write_file(at(std::string("d/lorvane/program/") + name),
                 std::string("program file ") + name + "\n");
    }
    std::filesystem::create_directories(at("c/temp"));
  }
  ~DriveFixture() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
  }

  std::filesystem::path at(const std::string& relative) const { return dir_.path() / relative; }
  const std::filesystem::path& root() const { return dir_.path(); }

  /// Every file and folder below `relative`, as sorted paths relative to it ("site1/Tavro.inp").
  std::vector<std::string> tree(const std::string& relative) const {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(at(relative))) {
      entries.push_back(std::filesystem::relative(entry.path(), at(relative)).string() +
                        (entry.is_directory() ? "/" : ""));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  }

 private:
  std::filesystem::path previous_ = std::filesystem::current_path();
  test_support::ScopedTempDir dir_;
};

}  // namespace darnivo::testing
