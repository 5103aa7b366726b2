/*
 * Checks create_text_file() through the disk: each test calls it with a Windows path and looks at
 * the result below the temporary drive root. Content is compared byte for byte, line ends
 * included.
 */
#include "platform/create_text_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/file_names.h"
#include "platform/run_time_error.h"
#include "platform/tests/drive_root_test.h"

namespace platform {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using CreateTextFileTest = testing::DriveRootTest;

// The file on disk and the path differ in case, so the existing file must be emptied and no second
// one may appear beside it. Only write_line() adds CR LF, hence none after "two".
TEST_F(CreateTextFileTest, ReplacesAnExistingFileWhateverItsLetterCase) {
  write("c/temp/site1/dulm.INP", "old text that must go");
  TextStream stream = create_text_file("C:\\TEMP\\SITE1\\DULM.inp");
  stream.write_line("one");
  stream.write("two");
  stream.close();
  EXPECT_EQ(read("c/temp/site1/dulm.INP"), "one\r\ntwo");
  EXPECT_FALSE(std::filesystem::exists(at("c/temp/site1/DULM.inp")));
}

TEST_F(CreateTextFileTest, CreatesAMissingFile) {
  std::filesystem::create_directories(at("c/temp/site2"));
  create_text_file("c:\\temp\\site2\\DULM.inp").close();
  EXPECT_EQ(read("c/temp/site2/DULM.inp"), "");
}

// A missing parent folder gives 76, a folder in the file's place 75, and both messages repeat the
// path as the caller spelled it.
TEST_F(CreateTextFileTest, FailuresNameThePath) {
  std::filesystem::create_directories(at("c/temp/site3/DULM.inp"));  // a folder, not a file
  EXPECT_THAT([] { create_text_file("c:\\temp\\site11\\DULM.inp"); },
              ThrowsMessage<RunTimeError>(
                  StrEq("Run-time error '76': Path not found: c:\\temp\\site11\\DULM.inp")));
  EXPECT_THAT([] { create_text_file("c:\\temp\\site3\\DULM.inp"); },
              ThrowsMessage<RunTimeError>(
                  StrEq("Run-time error '75': Path/File access error: c:\\temp\\site3\\DULM.inp")));
}

}  // namespace
}  // namespace platform
