/*
 * Checks the translation of A1-style text into one-based cell areas, the refusal of malformed or
 * out-of-grid text, and the naming of columns and cells from their numbers.
 */
#include "platform/workbook/address.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/run_time_error.h"

namespace platform {
namespace {

using ::testing::ElementsAre;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

TEST(WorkbookAddressTest, ParsesCellsBlocksAndAreasOfOneRow) {
  EXPECT_THAT(parse_address("B2"), ElementsAre(CellArea{2, 2, 2, 2}));
  EXPECT_THAT(parse_address("A14:G18"), ElementsAre(CellArea{14, 1, 18, 7}));
  EXPECT_THAT(parse_address("C2,E2:H2"), ElementsAre(CellArea{2, 3, 2, 3}, CellArea{2, 5, 2, 8}));
  // Column letters count in base 26 from A = 1: BW is 2 * 26 + 23 = 75 and CB is 3 * 26 + 2 = 80.
  EXPECT_THAT(parse_address("BW11,BY11:CB11"),
              ElementsAre(CellArea{11, 75, 11, 75}, CellArea{11, 77, 11, 80}));
  // Corners in either order, dollar signs and lower case are the same cells.
  EXPECT_THAT(parse_address("g18:a14"), ElementsAre(CellArea{14, 1, 18, 7}));
  EXPECT_THAT(parse_address("$A$1:$G$18"), ElementsAre(CellArea{1, 1, 18, 7}));
  // The last cell of the grid; the next test refuses one column further (XFE1) and one row further
  // (A1048577).
  EXPECT_THAT(parse_address("XFD1048576"), ElementsAre(CellArea{1048576, 16384, 1048576, 16384}));
}

TEST(WorkbookAddressTest, RefusesWhatIsNoAddress) {
  for (const char* bad :
       {"", "B", "2", "B0", "A1:", "A1,,B1", "A1 B1", "XFE1", "A1048577", "C2;E2", "Sheet1!A1"}) {
    // The refused text follows the message after ": ", but an empty address adds neither colon nor
    // text.
    EXPECT_THAT(
        [bad] { parse_address(bad); },
        ThrowsMessage<RunTimeError>(StrEq(
            std::string("Run-time error '1004': Application-defined or object-defined error") +
            (*bad != '\0' ? ": " : "") + bad)))
        << bad;
  }
}

TEST(WorkbookAddressTest, NamesColumnsAndCells) {
  EXPECT_EQ(column_letters(1), "A");
  EXPECT_EQ(column_letters(26), "Z");
  // There is no zero digit, so 26 is still "Z" and 27 starts the two-letter names.
  EXPECT_EQ(column_letters(27), "AA");
  EXPECT_EQ(column_letters(80), "CB");
  EXPECT_EQ(column_letters(16384), "XFD");
  // The row comes first: row 18, column 7.
  EXPECT_EQ(cell_name(18, 7), "G18");
}

}  // namespace
}  // namespace platform
