/*
 * Reads fixture workbooks in .xls, .xlsx and .ods form and compares sheets, cells and error texts
 * with known values. One parameterised test holds the three formats to the same cells, while plain
 * tests cover stored formula text, day numbers, content against file name, and files that are
 * refused. Misnamed and broken files are made in a temporary folder, so the fixtures stay as they
 * are. The first argument of read_workbook_file is the file on disk, the second the name that its
 * error messages quote.
 */
#include "platform/workbook/file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/run_time_error.h"
#include "test_support/temp_folder.h"

namespace platform {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

const std::filesystem::path fixtures = WORKBOOK_FIXTURES;

// Keeps the order of the sheets, so comparing the result checks file order as well as the names.
std::vector<std::string> names_of(const std::vector<SheetData>& sheets) {
  std::vector<std::string> names;
  for (const SheetData& sheet : sheets) names.push_back(sheet.name);
  return names;
}

// The parameter is a file extension with its dot: ".ods" makes the test read "cells.ods".
class WorkbookFileTest : public ::testing::TestWithParam<const char*> {};

// The cells every reader gives alike (see make_fixture_workbooks.py, CELL_KINDS).
TEST_P(WorkbookFileTest, ReadsEveryKindOfCellAndTheSheetsInFileOrder) {
  auto sheets = read_workbook_file(fixtures / (std::string("cells") + GetParam()), "cells");
  ASSERT_EQ(names_of(sheets), (std::vector<std::string>{"Cells", "Second"}));
  const CellMap& cells = sheets[0].cells;
  // A position missing from the map gives an empty CellValue, so the checks need not know whether
  // a cell was stored.
  auto at = [&cells](int r, int c) {
    auto it = cells.find({r, c});
    return it == cells.end() ? CellValue() : it->second;
  };
  EXPECT_EQ(at(1, 1), CellValue(3.0));
  EXPECT_EQ(at(1, 2), CellValue(2.5));
  EXPECT_EQ(at(1, 3), CellValue(std::string("text")));
  EXPECT_EQ(at(1, 4), CellValue(true));
  EXPECT_EQ(at(1, 5), CellValue(false));
  EXPECT_EQ(at(2, 1), CellValue(CellError{"#DIV/0!"}));
  EXPECT_EQ(at(2, 2), CellValue(3.0));  // the value stored for the formula 1+2
  EXPECT_EQ(at(3, 1), CellValue(-7.0));
  EXPECT_EQ(at(3, 2), CellValue(12000.0));
  EXPECT_EQ(at(3, 3), CellValue(1e20));
  EXPECT_EQ(at(3, 4), CellValue(1.0 / 3.0));
  EXPECT_EQ(at(3, 5), CellValue(1e-10));
  EXPECT_EQ(at(4, 1), CellValue());
  EXPECT_EQ(at(5, 7), CellValue(std::string("far")));
  EXPECT_EQ(at(6, 1), CellValue(43861.0));  // 2020-01-31
  // The whole map is compared, so a stray extra cell in the second sheet fails the test too.
  EXPECT_EQ(sheets[1].cells, (CellMap{{{1, 1}, std::string("second sheet")}}));
}

// GoogleTest allows no dot in a test name, so the label skips the first character: ".xlsx" becomes
// "xlsx".
INSTANTIATE_TEST_SUITE_P(Formats, WorkbookFileTest, ::testing::Values(".xls", ".xlsx", ".ods"),
                         [](const auto& info) { return std::string(info.param + 1); });

TEST(WorkbookFileKindsTest, AFormulaGivesTheTextStoredForIt) {
  for (const char* name : {"cells.xlsx", "cells.ods"}) {
    auto sheets = read_workbook_file(fixtures / name, name);
    EXPECT_EQ(sheets[0].cells.at({2, 3}), CellValue(std::string("ab"))) << name;
  }
  // python3-xlwt stores no text for a formula: the file says "empty text".
  auto sheets = read_workbook_file(fixtures / "cells.xls", "cells.xls");
  // Empty text is a stored cell, not a missing one: at() would throw if the reader had left the
  // cell out.
  EXPECT_EQ(sheets[0].cells.at({2, 3}), CellValue(std::string()));
}

TEST(WorkbookFileKindsTest, DatesAreDayNumbersFromTheEndOf1899) {
  // Plain calendar days: 31 December 1899 is 1, so 1 January 1900 is 2, and 59 days later 1 March
  // is 61. The time is a fraction of the day: 18 hours of 24 give .75 below.
  EXPECT_EQ(serial_date(1899, 12, 31, 0, 0, 0), 1.0);
  EXPECT_EQ(serial_date(1900, 3, 1, 0, 0, 0), 61.0);
  EXPECT_EQ(serial_date(2020, 1, 31, 18, 0, 0), 43861.75);
}

TEST(WorkbookFileKindsTest, TheContentDecidesNotTheName) {
  test_support::ScopedTempDir dir;
  // Each copy carries an extension that contradicts its content: a zip-based workbook named .xls
  // and a BIFF one named .txt. Finding all eleven sheets shows that the right reader was chosen.
  std::filesystem::copy_file(fixtures / "traced.xlsx", dir.path() / "darnivo.xls");
  std::filesystem::copy_file(fixtures / "traced.xls", dir.path() / "Sheet1.txt");
  EXPECT_EQ(read_workbook_file(dir.path() / "darnivo.xls", "x").size(), 11u);
  EXPECT_EQ(read_workbook_file(dir.path() / "Sheet1.txt", "x").size(), 11u);
}

TEST(WorkbookFileKindsTest, MissingOrForeignFilesAreRunTimeErrorsNamingThePath) {
  test_support::ScopedTempDir dir;
  test_support::write_file(dir.path() / "plain.xls", "site\tlayers\r\n");
  test_support::write_file(dir.path() / "empty.xls", "");
  test_support::write_file(dir.path() / "zip.xlsx",
                           std::string("PK\x03\x04", 4) + "not really a zip");
  // A BIFF file cut short after its signature.
  test_support::write_file(dir.path() / "cut.xls",
                           test_support::read_file(fixtures / "cells.xls").substr(0, 600));
  EXPECT_THAT([&] { read_workbook_file(dir.path() / "none.xls", "d:\\Lorvane\\none.xls"); },
              ThrowsMessage<RunTimeError>(
                  StrEq("Run-time error '53': File not found: d:\\Lorvane\\none.xls")));
  // A folder exists on disk but is no file, so it gets the same error 53 as a missing path.
  EXPECT_THAT(
      [&] { read_workbook_file(dir.path(), "d:\\Lorvane"); },
      ThrowsMessage<RunTimeError>(StrEq("Run-time error '53': File not found: d:\\Lorvane")));
  // Neither text nor an empty file has a known signature, so the refusal speaks of the format and
  // not of a failed read.
  for (const char* name : {"plain.xls", "empty.xls"}) {
    EXPECT_THAT(
        [&] { read_workbook_file(dir.path() / name, name); },
        ThrowsMessage<RunTimeError>(StrEq(std::string("Run-time error '1004': The file format or "
                                                      "file extension is not valid: ") +
                                          name)))
        << name;
  }
  // A file of a known kind that its reader cannot read: the message says what failed.
  EXPECT_THAT(
      [&] { read_workbook_file(dir.path() / "zip.xlsx", "zip.xlsx"); },
      ThrowsMessage<RunTimeError>(StrEq(
          "Run-time error '1004': The workbook cannot be read: it is not a complete zip archive: "
          "zip.xlsx")));
  // The compound file header takes 512 bytes, so the 600 kept leave it whole with 88 bytes after
  // it. The file is recognised, and the failure comes from the sectors the header points to.
  EXPECT_THAT([&] { read_workbook_file(dir.path() / "cut.xls", "cut.xls"); },
              ThrowsMessage<RunTimeError>(
                  StrEq("Run-time error '1004': The workbook cannot be "
                        "read: an allocation table sector lies beyond the file: cut.xls")));
}

}  // namespace
}  // namespace platform
