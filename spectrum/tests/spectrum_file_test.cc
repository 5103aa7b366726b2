/*
 * Checks the text made from spectrum points down to its line ends, and the replacement of a file
 * on disk, including the message when the file cannot be written.
 */
#include "spectrum/spectrum_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "spectrum/dulm_error.h"
#include "test_support/temp_folder.h"

namespace spectrum {
namespace {

using test_support::read_file;
using test_support::ScopedTempDir;
using test_support::write_file;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

TEST(SpectrumText, CaptionThenOneCrLfLinePerPeriod) {
  const std::vector<SpectrumPoint> points = {
      {3 * 0.01, 1.23456789e-2, 0.5, 2.0},  // 3 * 0.01 is 0.030000000000000002
      {2.0, 0.0, 1e-300, 9.87654321e5},
  };
  // Periods are expected in a short rounded form, so 0.030000000000000002 gives 0.03 and 2.0 gives
  // 2, while the other columns keep six decimals and an exponent.
  EXPECT_EQ(spectrum_text(points),
            "# T(s) SD(m) PSV(m/s) PSA(g)\r\n"
            "0.03 1.234568e-02 5.000000e-01 2.000000e+00\r\n"
            "2 0.000000e+00 1.000000e-300 9.876543e+05\r\n");
  EXPECT_EQ(spectrum_text({}), "# T(s) SD(m) PSV(m/s) PSA(g)\r\n");
}

TEST(WriteWholeFile, ReplacesTheFileOnlyWhenTheNewOneIsComplete) {
  ScopedTempDir dir;
  const auto path = dir.path() / "DULMout.sp";
  write_file(path, "old");
  write_whole_file(path, "DULMout.sp", "new\r\n");
  EXPECT_EQ(read_file(path), "new\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "DULMout.sp.tmp"));

  // The parent folder is not made, so the write must fail; the message names the file as the
  // caller did, then the real path tried.
  const auto nowhere = dir.path() / "no folder" / "DULMout.sp";
  EXPECT_THAT([&] { write_whole_file(nowhere, "no folder/DULMout.sp", "x"); },
              ThrowsMessage<DulmError>(
                  StrEq("no folder/DULMout.sp: cannot be written (" + nowhere.string() + ".tmp)")));
}

}  // namespace
}  // namespace spectrum
