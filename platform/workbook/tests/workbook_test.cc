/*
 * Drives the application object model the way a desktop program would: open a workbook, select,
 * copy, paste and save, then look at the cells. The fixture writes a small workbook to a temporary
 * drive and opens it, so each test starts with Sheet1 active and Sheet2 empty. Since every filled
 * cell of Sheet1 holds its own address, a pasted text tells where it came from. Most paste tests
 * follow one order: select and copy on Sheet1, select Sheet2, select a target cell, paste, then
 * compare rows as text.
 */
#include "platform/workbook/workbook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/file_names.h"
#include "platform/run_time_error.h"
#include "platform/workbook/file.h"
#include "test_support/temp_folder.h"

namespace platform {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// An application with a workbook of two sheets: "Sheet1" with a text in every cell of A1:H20
// naming that cell, and an empty "Sheet2".
class WorkbookTest : public ::testing::Test {
 protected:
  // The drive root must be set before Open, which maps "C:\\Book.xlsx" to a file below it. The
  // file is written as "c/book.xlsx", so opening it also relies on names matching without regard
  // to case.
  void SetUp() override {
    set_drive_root(dir_.path());
    SheetData master{"Sheet1", {}};
    for (int r = 1; r <= 20; ++r) {
      for (int c = 1; c <= 8; ++c) master.cells[{r, c}] = cell_name(r, c);
    }
    std::filesystem::create_directories(dir_.path() / "c");
    // The order of the pointers is the order of the sheets in the file, which makes Sheet1 the
    // first and so the active one.
    write_xlsx_file({&master, &empty_}, dir_.path() / "c/book.xlsx", "book.xlsx");
    app_.Workbooks().Open("C:\\Book.xlsx");
  }

  // The texts of a row of Sheet2, "-" for an empty cell.
  std::string row_of_sheet2(int row, int last_column) {
    // A space follows every cell, the last included, so expected strings end in a space. Any value
    // that is not text also shows as "-".
    std::string texts;
    for (int c = 1; c <= last_column; ++c) {
      const CellValue& v = app_.Worksheets("Sheet2").cell(row, c);
      texts += std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "-";
      texts += ' ';
    }
    return texts;
  }

  test_support::ScopedTempDir dir_;
  SheetData empty_{"Sheet2", {}};
  Application app_;
};

TEST_F(WorkbookTest, OpeningMakesTheFirstSheetActive) {
  EXPECT_EQ(app_.ActiveSheet().Name(), "Sheet1");
  EXPECT_EQ(app_.ActiveWorkbook().FullName(), "C:\\Book.xlsx");
  app_.Worksheets("sheet2").Select();  // sheet names compare without regard to case
  EXPECT_EQ(app_.ActiveSheet().Name(), "Sheet2");
}

TEST_F(WorkbookTest, AMissingSheetIsSubscriptOutOfRange) {
  EXPECT_THAT(
      [this] { app_.Worksheets("Sheet9").Select(); },
      ThrowsMessage<RunTimeError>(StrEq("Run-time error '9': Subscript out of range: Sheet9")));
}

TEST_F(WorkbookTest, ABlockKeepsItsShape) {
  app_.Range("A14:G18").Select();
  app_.CutCopyMode(false);
  app_.Selection().Copy();
  app_.Worksheets("Sheet2").Select();
  app_.Range("A13").Select();
  app_.ActiveSheet().Paste();
  // A14:G18 has 5 rows, so pasting at A13 fills rows 13 to 17; rows 12 and 18 must stay empty.
  EXPECT_EQ(row_of_sheet2(12, 8), "- - - - - - - - ");
  EXPECT_EQ(row_of_sheet2(13, 8), "A14 B14 C14 D14 E14 F14 G14 - ");
  EXPECT_EQ(row_of_sheet2(17, 8), "A18 B18 C18 D18 E18 F18 G18 - ");
  EXPECT_EQ(row_of_sheet2(18, 8), "- - - - - - - - ");
  // The pasted cells become the selection.
  EXPECT_EQ(app_.Selection().Areas(), std::vector<CellArea>{(CellArea{13, 1, 17, 7})});
}

TEST_F(WorkbookTest, AreasOfOneRowLandSideBySide) {
  app_.Range("C2,E2:H2").Select();
  app_.Range("E2").Activate();
  EXPECT_EQ(app_.Selection().Areas().size(), 2u);  // activating inside keeps the selection
  EXPECT_EQ(app_.ActiveSheet().active_cell(), (CellArea{2, 5, 2, 5}));
  app_.CutCopyMode(false);
  app_.Selection().Copy();
  app_.Worksheets("Sheet2").Select();
  app_.Range("A2").Select();
  app_.ActiveSheet().Paste();
  // The areas are 1 and 4 columns wide, so the paste fills A2:E2 and the gap at column D is not
  // kept.
  EXPECT_EQ(row_of_sheet2(2, 7), "C2 E2 F2 G2 H2 - - ");
}

TEST_F(WorkbookTest, AreasPasteLeftToRightWhateverTheirOrder) {
  app_.Range("E3:F3,B3").Select();
  app_.Selection().Copy();
  app_.Worksheets("Sheet2").Select();
  app_.Range("B1").Select();
  app_.ActiveSheet().Paste();
  // E3:F3 was named first, but B3 starts further left and lands first: B1, C1 and D1 receive B3,
  // E3 and F3.
  EXPECT_EQ(row_of_sheet2(1, 5), "- B3 E3 F3 - ");
}

TEST_F(WorkbookTest, AreasOfOneColumnPasteTopToBottomWhateverTheirOrder) {
  // Both areas span columns C and D but not the same rows, so they stack downwards: rows 2 and 3,
  // then row 6, make a block of 3 rows by 2 columns.
  app_.Range("C6:D6,C2:D3").Select();
  app_.Selection().Copy();
  app_.Worksheets("Sheet2").Select();
  app_.Range("B2").Select();
  app_.ActiveSheet().Paste();
  EXPECT_EQ(row_of_sheet2(1, 4), "- - - - ");
  EXPECT_EQ(row_of_sheet2(2, 4), "- C2 D2 - ");
  EXPECT_EQ(row_of_sheet2(3, 4), "- C3 D3 - ");
  EXPECT_EQ(row_of_sheet2(4, 4), "- C6 D6 - ");
  EXPECT_EQ(row_of_sheet2(5, 4), "- - - - ");
}

TEST_F(WorkbookTest, PastedEmptyCellsClearTheTarget) {
  // Each sheet keeps its own selection while another is active, so the first paste below lands on
  // A1 without selecting it again.
  app_.Worksheets("Sheet2").Select();
  app_.Range("A1").Select();
  app_.Worksheets("Sheet1").Select();
  app_.Range("B2").Select();
  app_.Selection().Copy();
  app_.Worksheets("Sheet2").Select();
  app_.ActiveSheet().Paste();
  EXPECT_EQ(row_of_sheet2(1, 2), "B2 - ");
  app_.Worksheets("Sheet1").Select();
  // The fixture fills rows 1 to 20 only, so these two held cells are empty, and pasting them must
  // erase the B2 text in A1.
  app_.Range("H21:H22").Select();  // nothing there
  app_.Selection().Copy();
  app_.Worksheets("Sheet2").Select();
  app_.Range("A1").Select();
  app_.ActiveSheet().Paste();
  EXPECT_EQ(row_of_sheet2(1, 2), "- - ");
}

TEST_F(WorkbookTest, EndingTheCopyLeavesNothingToPaste) {
  app_.Range("B2").Select();
  app_.Selection().Copy();
  EXPECT_TRUE(app_.CutCopyMode());
  app_.CutCopyMode(false);
  EXPECT_FALSE(app_.CutCopyMode());
  EXPECT_THAT([this] { app_.ActiveSheet().Paste(); },
              ThrowsMessage<RunTimeError>(
                  StrEq("Run-time error '1004': Paste method of Worksheet class failed: Sheet1")));
  EXPECT_EQ(app_.ActiveSheet().cell(2, 2), CellValue(std::string("B2")));
}

TEST_F(WorkbookTest, AreasOfDifferentRowsAndColumnsCannotBeCopied) {
  // A1 and B2 share neither rows nor columns, so there is no single block to hold them in.
  app_.Range("A1,B2").Select();
  EXPECT_THAT([this] { app_.Selection().Copy(); },
              ThrowsMessage<RunTimeError>(StrEq(
                  "Run-time error '1004': This action won't work on multiple selections: Sheet1")));
}

TEST_F(WorkbookTest, ActivatingOutsideTheSelectionSelectsTheCell) {
  app_.Range("A1:B2").Select();
  // D4 lies outside A1:B2, so activating it replaces the selection instead of just moving the
  // active cell.
  app_.Range("D4").Activate();
  EXPECT_EQ(app_.Selection().Areas(), std::vector<CellArea>{(CellArea{4, 4, 4, 4})});
}

TEST_F(WorkbookTest, SelectionIsReadFromItsTopLeft) {
  app_.Range("B3:H20").Select();
  auto grid = app_.Selection();
  // Indexes count from 1 at B3, so (18, 7) is row 3 + 17 and column 2 + 6, which is H20.
  EXPECT_EQ(grid(1, 1), CellValue(std::string("B3")));
  EXPECT_EQ(grid(18, 7), CellValue(std::string("H20")));
  EXPECT_EQ(grid(19, 1), CellValue());  // beyond the block, as the object model allows
}

TEST_F(WorkbookTest, SaveAsWritesEverySheetWhateverTheName) {
  app_.Worksheets("Sheet2").Select();
  // A value on the sheet that SaveAs is not called on shows that the other sheets are written as
  // well.
  app_.ActiveSheet().set_cell(5, 5, 2.5);
  std::filesystem::create_directories(dir_.path() / "c/temp/site");
  app_.Worksheets("Sheet1").SaveAs("c:\\temp\\site\\Sheet1.txt");
  // A second application reads the saved file from disk, so nothing held in memory by the first
  // can make the comparison pass.
  Application reopened;
  reopened.Workbooks().Open("C:\\TEMP\\SITE\\sheet1.TXT");
  EXPECT_EQ(reopened.Worksheets("Sheet1").data().cells, app_.Worksheets("Sheet1").data().cells);
  EXPECT_EQ(reopened.Worksheets("Sheet2").cell(5, 5), CellValue(2.5));
}

TEST_F(WorkbookTest, SaveIntoAMissingFolderFails) {
  // The sheet lookup throws before SaveAs is reached, so this is error 9 and says nothing about
  // the folder.
  EXPECT_THAT(
      [this] { app_.Worksheets("Sheet11").SaveAs("c:\\none\\darnivo.xls"); },
      ThrowsMessage<RunTimeError>(StrEq("Run-time error '9': Subscript out of range: Sheet11")));
  // Here the sheet exists and the missing folder is what fails; saving must not create it.
  EXPECT_THROW(app_.Worksheets("Sheet2").SaveAs("c:\\none\\darnivo.xls"), RunTimeError);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "c/none"));
}

TEST(WorkbookWithoutFileTest, NothingOpenIsAnError) {
  Application app;
  // Both calls go through ActiveWorkbook, which throws while no workbook is open.
  EXPECT_THROW(app.ActiveSheet(), RunTimeError);
  EXPECT_THROW(app.Range("A1"), RunTimeError);
}

}  // namespace
}  // namespace platform
