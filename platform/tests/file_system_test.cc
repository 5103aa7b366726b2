/*
 * Checks the folder and copy operations and the appending text stream against real files below a
 * temporary drive root. Failures are compared by their whole message, which pins down the error
 * number, the text and the path as the caller wrote it. Tests that change the working folder rely
 * on the fixture to put it back.
 */
#include "platform/file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/file_names.h"
#include "platform/run_time_error.h"
#include "platform/tests/drive_root_test.h"
#include "platform/text_stream.h"

namespace platform {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using FileSystemTest = testing::DriveRootTest;

// The second call spells the folder in capitals and still has to find the existing one, giving 75.
// The third has no parent folder, and since only one level is created it gives 76.
TEST_F(FileSystemTest, MakeFolderCreatesOnceAndFailsWhenItExists) {
  std::filesystem::create_directories(at("c/temp"));
  make_folder("c:\\temp\\site\\");
  EXPECT_TRUE(std::filesystem::is_directory(at("c/temp/site")));
  EXPECT_THAT([] { make_folder("c:\\TEMP\\SITE\\"); },
              ThrowsMessage<RunTimeError>(
                  StrEq("Run-time error '75': Path/File access error: c:\\TEMP\\SITE\\")));
  EXPECT_THAT([] { make_folder("c:\\nothing\\site1\\"); },
              ThrowsMessage<RunTimeError>(
                  StrEq("Run-time error '76': Path not found: c:\\nothing\\site1\\")));
}

TEST_F(FileSystemTest, SetCurrentFolderChangesTheWorkingFolder) {
  std::filesystem::create_directories(at("c/temp"));
  set_current_folder("C:\\TEMP\\");
  EXPECT_EQ(std::filesystem::current_path(), at("c/temp"));
  EXPECT_THAT(
      [] { set_current_folder("c:\\missing\\"); },
      ThrowsMessage<RunTimeError>(StrEq("Run-time error '76': Path not found: c:\\missing\\")));
}

// The destination exists as "tavro.exe" and is named "Tavro.exe", so the copy must land in the
// existing file. That file was written without execute permission, so the bit found at the end can
// only come from the source.
TEST_F(FileSystemTest, CopyReplacesTheDestinationAndKeepsPermissions) {
  write("d/program/Tavro.exe", "new");
  std::filesystem::permissions(at("d/program/Tavro.exe"), std::filesystem::perms::owner_all);
  write("c/temp/site1/tavro.exe", "old");
  copy_file("d:\\program\\Tavro.exe", "C:\\TEMP\\site1\\Tavro.exe");
  EXPECT_EQ(read("c/temp/site1/tavro.exe"), "new");
  EXPECT_NE(std::filesystem::status(at("c/temp/site1/tavro.exe")).permissions() &
                std::filesystem::perms::owner_exec,
            std::filesystem::perms::none);
}

// The source is checked before the destination is opened, so no empty file is left behind.
TEST_F(FileSystemTest, CopyOfAMissingSourceFailsAndChangesNothing) {
  std::filesystem::create_directories(at("c/temp"));
  EXPECT_THAT([] { copy_file("d:\\program\\DULM.exe", "c:\\temp\\DULM.exe"); },
              ThrowsMessage<RunTimeError>(
                  StrEq("Run-time error '53': File not found: d:\\program\\DULM.exe")));
  EXPECT_FALSE(std::filesystem::exists(at("c/temp/DULM.exe")));
}

// /proc/self/mem is a regular file that cannot be read from its start: a source that fails
// while it is copied names itself, not the destination.
TEST_F(FileSystemTest, ACopyWhoseSourceCannotBeReadNamesTheSource) {
  std::filesystem::create_directories(at("c/temp"));
  std::filesystem::create_directories(at("d/program"));
  // The link counts as a regular file because the check follows it, so the copy gets past it and
  // fails only at its first read.
  std::filesystem::create_symlink("/proc/self/mem", at("d/program/extern.th"));
  EXPECT_THAT([] { copy_file("d:\\program\\extern.th", "c:\\temp\\extern.th"); },
              ThrowsMessage<RunTimeError>(
                  StrEq("Run-time error '75': Path/File access error: d:\\program\\extern.th")));
  // The opposite case: the source is readable, but a folder stands where the destination should be
  // opened, so the destination is named.
  write("d/program/DULM.exe", "program");
  std::filesystem::create_directories(at("c/temp/DULM.exe"));  // a folder in the way
  EXPECT_THAT([] { copy_file("d:\\program\\DULM.exe", "c:\\temp\\DULM.exe"); },
              ThrowsMessage<RunTimeError>(
                  StrEq("Run-time error '75': Path/File access error: c:\\temp\\DULM.exe")));
}

// The path differs in case from the file on disk, and the old line must survive in front of the
// new ones. A tab inside a text passes through unchanged, and write() adds no line end.
TEST_F(FileSystemTest, TextStreamAppendsLinesWithCrLf) {
  write("c/temp/site1/Tavro.inp", "kept\r\n");
  auto stream = TextStream::open_for_appending("c:\\temp\\SITE1\\tavro.inp");
  stream.write_line("\t1\t2");
  stream.write("no end");
  stream.close();
  EXPECT_EQ(read("c/temp/site1/Tavro.inp"), "kept\r\n\t1\t2\r\nno end");
}

// Appending creates a missing file but not a missing folder.
TEST_F(FileSystemTest, TextStreamInAMissingFolderIsPathNotFound) {
  EXPECT_THAT([] { TextStream::open_for_appending("c:\\temp\\site11\\DULM.inp"); },
              ThrowsMessage<RunTimeError>(
                  StrEq("Run-time error '76': Path not found: c:\\temp\\site11\\DULM.inp")));
}

}  // namespace
}  // namespace platform
