/*
 * Checks how names are matched without regard to letter case and how drive letters become folders
 * below the drive root. The tests lay out real files and compare the resulting paths, so they need
 * a file system that tells upper from lower case.
 */
#include "platform/file_names.h"

#include <gtest/gtest.h>

#include "platform/tests/drive_root_test.h"

namespace platform {
namespace {

using FileNamesTest = testing::DriveRootTest;

// Folder and file name are both matched, not just the last component.
TEST_F(FileNamesTest, FindsAFileWrittenInAnotherLetterCase) {
  write("site1/Tavro.inp", "");
  EXPECT_EQ(resolve_case(at("SITE1/TAVRO.INP")), at("site1/Tavro.inp"));
}

TEST_F(FileNamesTest, ExactMatchWinsOverOtherSpellings) {
  write("TAVRO.OUT", "");
  write("Tavro.out", "");
  write("tavro.out", "");
  EXPECT_EQ(resolve_case(at("Tavro.out")), at("Tavro.out"));
}

TEST_F(FileNamesTest, FirstNameInByteOrderWinsWithoutExactMatch) {
  write("tavro.out", "");
  write("Tavro.out", "");
  // 'T' (0x54) sorts before 't' (0x74).
  EXPECT_EQ(resolve_case(at("TAVRO.OUT")), at("Tavro.out"));
}

// "temp" takes the spelling on disk; from "New" on nothing exists, so the rest stays as given.
TEST_F(FileNamesTest, MissingComponentsKeepTheirSpelling) {
  std::filesystem::create_directories(at("Temp"));
  EXPECT_EQ(resolve_case(at("temp/New/File.TXT")), at("Temp/New/File.TXT"));
}

// The result stays relative: no working folder is put in front of it.
TEST_F(FileNamesTest, RelativeNamesAreResolvedInTheWorkingFolder) {
  write("extern.th", "");
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(root_.path());
  EXPECT_EQ(resolve_case("EXTERN.TH"), std::filesystem::path("extern.th"));
  std::filesystem::current_path(previous);
}

TEST_F(FileNamesTest, MapsDriveLettersBelowTheDriveRoot) {
  std::filesystem::create_directories(at("d/Lorvane/program"));
  struct Case {
    const char* windows;
    const char* expected;
  };
  // Only the "d" tree exists, so its names take the spelling on disk while "TEMP" below "c" keeps
  // the caller's. The drive letter turns to lower case, a closing backslash survives as a slash,
  // and forward slashes are accepted.
  for (const Case& c : {
           Case{"d:\\lorvane\\program\\Tavro.exe", "d/Lorvane/program/Tavro.exe"},
           Case{"D:\\LORVANE\\PROGRAM\\", "d/Lorvane/program/"},
           Case{"c:/temp/site1", "c/temp/site1"},
           Case{"C:\\TEMP\\site\\Sheet1.txt", "c/TEMP/site/Sheet1.txt"},
       }) {
    EXPECT_EQ(map_windows_path(c.windows), at(c.expected)) << c.windows;
  }
}

// The working folder is moved below the root after the root was set, and the mapping must still
// start from the same place.
TEST_F(FileNamesTest, DriveRootStaysWhenTheWorkingFolderChanges) {
  std::filesystem::create_directories(at("c/temp"));
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(at("c/temp"));
  EXPECT_EQ(map_windows_path("C:\\TEMP\\x"), at("c/temp/x"));
  std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace platform
