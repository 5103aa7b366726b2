#include "batch/site_sheets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "batch/form1.h"
#include "batch/tests/drive_fixture.h"
#include "batch/tests/recording_desktop.h"
#include "platform/run_time_error.h"

namespace darnivo {
namespace {

using testing::DriveFixture;
using testing::read_file;
using testing::RecordingDesktop;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// The columns copied from each group of a master row, as the site workbook lays them out.
const char* const group_columns[10][5] = {
    {"C", "E", "F", "G", "H"},      {"K", "M", "N", "O", "P"},      {"S", "U", "V", "W", "X"},
    {"AA", "AC", "AD", "AE", "AF"}, {"AI", "AK", "AL", "AM", "AN"}, {"AQ", "AS", "AT", "AU", "AV"},
    {"AY", "BA", "BB", "BC", "BD"}, {"BG", "BI", "BJ", "BK", "BL"}, {"BO", "BQ", "BR", "BS", "BT"},
    {"BW", "BY", "BZ", "CA", "CB"},
};

// The site model file that the traced workbook gives for a site: copied cells name their master
// cell, untouched cells of the site sheet name themselves ("Sheet2.F2").
std::string expected_site_file(int site) {
  const std::string sheet = "Sheet" + std::to_string(site + 1);
  // One tab-led field: a master cell's address, or with `own` a cell of the site sheet.
  auto field = [&sheet](std::string_view column, int row, bool own) {
    std::string text = "\t";
    if (own) text.append(sheet).append(".");
    text.append(column).append(std::to_string(row));
    return text;
  };
  const char* const all_columns[] = {"A", "B", "C", "D", "E", "F", "G"};
  std::string text = field("B", site + 1, false);
  for (const char* c : {"B", "C", "D", "E", "F", "G"}) text += field(c, 1, true);
  text += "\r\n";
  for (int k = 1; k <= 10; ++k) {
    if (site == 4 && k == 3) {  // an empty group, and F4:G4 of Sheet5 empty too
      text += "\t\t\t\t\t\t\t\r\n";
      continue;
    }
    for (const char* c : group_columns[k - 1]) text += field(c, site + 1, false);
    text += field("F", k + 1, true) + field("G", k + 1, true) + "\r\n";
  }
  for (const char* c : all_columns) text += field(c, 12, true);
  text += "\r\n";
  for (int row = 14; row <= (site >= 8 ? 19 : 18); ++row) {
    for (const char* c : all_columns) text += field(c, row, false);
    text += "\r\n";
  }
  if (site < 8) {
    for (const char* c : all_columns) text += field(c, 18, true);
    text += "\r\n";
  }
  return text;
}

class SiteSheetsTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    for (int site = 1; site <= 10; ++site) {
      std::filesystem::create_directories(drive_.at("c/temp/site" + std::to_string(site)));
    }
    app_.Workbooks().Open(std::string("d:\\Lorvane\\Percobaan\\") + "darnivo.xls");
  }
  std::string site_file(int site) {
    return read_file(drive_.at("c/temp/site" + std::to_string(site) + "/Tavro.inp"));
  }

  DriveFixture drive_{std::string("traced") + GetParam()};
  platform::Application app_;
  RecordingDesktop desktop_;
  Form1 form_{desktop_};
};

TEST_P(SiteSheetsTest, EverySiteFileHoldsItsRowAndTheSharedBlock) {
  assemble_site_sheets(app_);
  for (int site = 1; site <= 10; ++site) form_.tavroinput(std::to_string(site + 1), std::to_string(site), app_);
  for (int site = 1; site <= 10; ++site) {
    std::string text = site_file(site);
    EXPECT_EQ(text, expected_site_file(site)) << "site " << site;
    EXPECT_THAT(text, Not(HasSubstr("\tx"))) << "a cell that is never read reached site " << site;
  }
  // Two lines written out in full, as anchors of the layout above.
  EXPECT_THAT(site_file(1), ::testing::StartsWith(
                                "\tB2\tSheet2.B1\tSheet2.C1\tSheet2.D1\tSheet2.E1\tSheet2.F1\tSheet2.G1\r\n"
                                "\tC2\tE2\tF2\tG2\tH2\tSheet2.F2\tSheet2.G2\r\n"));
  EXPECT_THAT(site_file(8), ::testing::EndsWith("\tA18\tB18\tC18\tD18\tE18\tF18\tG18\r\n"
                                                "\tA19\tB19\tC19\tD19\tE19\tF19\tG19\r\n"));
  EXPECT_THAT(site_file(7), ::testing::EndsWith(
                                "\tSheet8.A18\tSheet8.B18\tSheet8.C18\tSheet8.D18\tSheet8.E18\tSheet8.F18\tSheet8.G18\r\n"));
}

TEST_P(SiteSheetsTest, AssemblingAgainWritesTheSameCells) {
  assemble_site_sheets(app_);
  platform::CellMap once = app_.Worksheets("Sheet11").data().cells;
  assemble_site_sheets(app_);
  EXPECT_EQ(app_.Worksheets("Sheet11").data().cells, once);
  EXPECT_EQ(app_.Worksheets("Sheet1").data().cells.size(), 20u * 83u - 5u);  // the master is never changed
}

INSTANTIATE_TEST_SUITE_P(Formats, SiteSheetsTest, ::testing::Values(".xls", ".xlsx", ".ods"),
                         [](const auto& info) { return std::string(info.param + 1); });

TEST(SiteSheetsWithoutSheet9Test, SitesOneToSevenAreAssembledAndTheRunEndsAtSiteEight) {
  DriveFixture drive("traced_nosheet9.xls");
  platform::Application app;
  app.Workbooks().Open("d:\\Lorvane\\Percobaan\\darnivo.xls");
  EXPECT_THAT([&app] { assemble_site_sheets(app); },
              ThrowsMessage<platform::RunTimeError>(StrEq("Run-time error '9': Subscript out of range: Sheet9")));
  EXPECT_EQ(app.Worksheets("Sheet8").cell(1, 1), platform::CellValue(std::string("B8")));
  EXPECT_EQ(app.Worksheets("Sheet8").cell(13, 1), platform::CellValue(std::string("A14")));
  EXPECT_EQ(app.Worksheets("Sheet10").cell(1, 1), platform::CellValue(std::string("Sheet10.A1")));
}

}  // namespace
}  // namespace darnivo
