#include "batch/form1.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "batch/tests/drive_fixture.h"
#include "batch/tests/recording_desktop.h"
#include "platform/run_time_error.h"

namespace darnivo {
namespace {

using testing::DriveFixture;
using testing::read_file;
using testing::RecordingDesktop;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Every operation of a complete run, in order.
std::vector<std::string> complete_run() {
  std::vector<std::string> calls = {"set_current_folder c:\\temp\\", "make_folder c:\\temp\\site\\"};
  for (int n = 1; n <= 10; ++n) calls.push_back("make_folder c:\\temp\\site" + std::to_string(n) + "\\");
  for (int n = 1; n <= 10; ++n) calls.push_back("open_for_appending c:\\temp\\site" + std::to_string(n) + "\\Tavro.inp");
  calls.push_back("set_current_folder c:\\temp\\site");
  calls.push_back("set_current_folder C:\\temp\\");
  for (const char* file : {"Tavro.exe", "extern.th"}) {
    for (int n = 1; n <= 10; ++n) {
      calls.push_back(std::string("copy_file d:\\lorvane\\program\\") + file + " C:\\TEMP\\site" +
                      std::to_string(n) + "\\" + file);
    }
  }
  for (const char* file : {"Tavro.bat", "DULM.bat", "deldulminp.bat"}) {
    calls.push_back(std::string("copy_file d:\\lorvane\\program\\") + file + " C:\\TEMP\\" + file);
  }
  calls.push_back("start_batch_file C:\\temp\\tavro.bat hidden");
  for (int n = 1; n <= 10; ++n) {
    calls.push_back("copy_file d:\\lorvane\\program\\DULM.exe C:\\TEMP\\site" + std::to_string(n) + "\\DULM.exe");
  }
  return calls;
}

std::vector<std::string> first_calls(std::size_t count) {
  auto calls = complete_run();
  calls.resize(count);
  return calls;
}

class Form1Test : public ::testing::Test {
 protected:
  DriveFixture drive_;
  RecordingDesktop desktop_;
  Form1 form_{desktop_};
};

TEST_F(Form1Test, IsAnUnshownFormWithTwoButtons) {
  EXPECT_EQ(form_.Caption, "Form1");
  EXPECT_FALSE(form_.Visible);
  EXPECT_EQ(form_.Width, 4680);
  EXPECT_EQ(form_.Height, 3195);
  EXPECT_EQ(form_.Command1.Caption, "path");
  EXPECT_EQ(form_.Command2.Caption, "exit");
  EXPECT_EQ((std::vector<int>{form_.Command1.Left, form_.Command1.Top, form_.Command1.Width, form_.Command1.Height}),
            (std::vector<int>{1200, 720, 1575, 615}));
  EXPECT_EQ((std::vector<int>{form_.Command2.Left, form_.Command2.Top, form_.Command2.Width, form_.Command2.Height}),
            (std::vector<int>{1200, 1800, 1575, 735}));
}

TEST_F(Form1Test, LoadingRunsEveryStepInOrder) {
  form_.Form_Load();
  EXPECT_THAT(desktop_.calls, ElementsAreArray(complete_run()));
  EXPECT_TRUE(form_.application()->Visible);
  EXPECT_EQ(std::filesystem::current_path(), drive_.at("c/temp"));
  // Both copies of the workbook are workbooks again, every sheet in them.
  for (const char* copy : {"c:\\temp\\site\\Sheet1.txt", "C:\\TEMP\\darnivo.xls"}) {
    platform::Application reopened;
    reopened.Workbooks().Open(copy);
    EXPECT_EQ(reopened.Worksheets("Sheet9").cell(18, 1), platform::CellValue(std::string("A19"))) << copy;
    EXPECT_EQ(reopened.Worksheets("Sheet1").data().cells, form_.application()->Worksheets("Sheet1").data().cells);
  }
}

TEST_F(Form1Test, WithoutCTempNothingIsCreated) {
  std::filesystem::remove(drive_.at("c/temp"));
  EXPECT_THAT([this] { form_.Form_Load(); },
              ThrowsMessage<platform::RunTimeError>(StrEq("Run-time error '76': Path not found: c:\\temp\\")));
  EXPECT_THAT(desktop_.calls, ElementsAre("set_current_folder c:\\temp\\"));
  EXPECT_THAT(drive_.tree("c"), IsEmpty());
}

TEST_F(Form1Test, ASecondRunEndsAtTheFirstFolderAndWritesNoSiteFile) {
  form_.Form_Load();
  RecordingDesktop again;
  Form1 second(again);
  EXPECT_THAT([&second] { second.Form_Load(); },
              ThrowsMessage<platform::RunTimeError>(
                  StrEq("Run-time error '75': Path/File access error: c:\\temp\\site\\")));
  EXPECT_THAT(again.calls, ElementsAre("set_current_folder c:\\temp\\", "make_folder c:\\temp\\site\\"));
  std::string site1 = read_file(drive_.at("c/temp/site1/Tavro.inp"));
  EXPECT_EQ(std::count(site1.begin(), site1.end(), '\n'), 18);  // from the first run only
  // The second run assembled the sheets before it failed.
  EXPECT_EQ(second.application()->Worksheets("Sheet11").cell(1, 1), platform::CellValue(std::string("B11")));
}

TEST_F(Form1Test, AMissingSourceKeepsTheEarlierCopies) {
  std::filesystem::remove(drive_.at("d/lorvane/program/extern.th"));
  EXPECT_THAT([this] { form_.Form_Load(); },
              ThrowsMessage<platform::RunTimeError>(
                  StrEq("Run-time error '53': File not found: d:\\lorvane\\program\\extern.th")));
  EXPECT_THAT(desktop_.calls, ElementsAreArray(first_calls(2 + 10 + 10 + 2 + 10 + 1)));
  EXPECT_TRUE(std::filesystem::exists(drive_.at("c/temp/site10/Tavro.exe")));
  EXPECT_FALSE(std::filesystem::exists(drive_.at("c/temp/site1/extern.th")));
}

TEST_F(Form1Test, ARefusedSaveEndsTheRunBeforeAnyCopy) {
  std::filesystem::create_directories(drive_.at("c/temp/darnivo.xls"));
  EXPECT_THROW(form_.Form_Load(), platform::RunTimeError);
  EXPECT_THAT(desktop_.calls, ElementsAreArray(first_calls(2 + 10 + 10 + 2)));
  EXPECT_TRUE(std::filesystem::exists(drive_.at("c/temp/site/Sheet1.txt")));
}

TEST_F(Form1Test, ABatchFileThatCannotStartEndsTheRunBeforeTheSpectrumProgramIsCopied) {
  desktop_.fail_at = "start_batch_file C:\\temp\\tavro.bat hidden";
  EXPECT_THROW(form_.Form_Load(), platform::RunTimeError);
  EXPECT_EQ(desktop_.calls.back(), desktop_.fail_at);
  EXPECT_FALSE(std::filesystem::exists(drive_.at("c/temp/site1/DULM.exe")));
}

TEST_F(Form1Test, AMissingSiteSheetEndsTheRunBeforeAnyFolder) {
  DriveFixture without_sheet9("traced_nosheet9.xls");
  RecordingDesktop desktop;
  Form1 form(desktop);
  EXPECT_THAT([&form] { form.Form_Load(); },
              ThrowsMessage<platform::RunTimeError>(StrEq("Run-time error '9': Subscript out of range: Sheet9")));
  EXPECT_THAT(desktop.calls, IsEmpty());
}

class ErrorValueTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ErrorValueTest, AnErrorValueInTheWorkbookEndsTheRunInItsSiteFile) {
  DriveFixture drive(std::string("traced_error") + GetParam());
  RecordingDesktop desktop;
  Form1 form(desktop);
  EXPECT_THAT([&form] { form.Form_Load(); },
              ThrowsMessage<platform::RunTimeError>(StrEq("Run-time error '13': Type mismatch: Sheet3!C2")));
  EXPECT_EQ(desktop.calls.back(), "open_for_appending c:\\temp\\site2\\Tavro.inp");
  std::string site1 = read_file(drive.at("c/temp/site1/Tavro.inp"));
  EXPECT_EQ(std::count(site1.begin(), site1.end(), '\n'), 18);
  EXPECT_EQ(read_file(drive.at("c/temp/site2/Tavro.inp")),
            "\tB3\tSheet3.B1\tSheet3.C1\tSheet3.D1\tSheet3.E1\tSheet3.F1\tSheet3.G1\r\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, ErrorValueTest, ::testing::Values(".xls", ".xlsx", ".ods"),
                         [](const auto& info) { return std::string(info.param + 1); });

class TavroinputTest : public Form1Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(drive_.at("c/temp/site7"));
    app_.Workbooks().Open("d:\\Lorvane\\Percobaan\\darnivo.xls");
  }
  std::string site7() { return read_file(drive_.at("c/temp/site7/Tavro.inp")); }
  platform::Application app_;
};

TEST_F(TavroinputTest, TakesTheFolderWithoutItsBlanksAndAppends) {
  form_.tavroinput("8", " 7 ", app_);
  std::string once = site7();
  EXPECT_EQ(std::count(once.begin(), once.end(), '\n'), 18);
  EXPECT_EQ(std::count(once.begin(), once.end(), '\t'), 18 * 7);
  EXPECT_TRUE(once.starts_with("\tSheet8.A1\tSheet8.B1\t"));
  form_.tavroinput("8", "7", app_);
  EXPECT_EQ(site7(), once + once);
}

TEST_F(TavroinputTest, WritesEmptyCellsAsNothingAndNumbersAsTheSolverReadsThem) {
  platform::Worksheet& sheet = app_.Worksheets("Sheet8");
  for (int c = 1; c <= 7; ++c) sheet.set_cell(1, c, platform::CellValue());
  sheet.set_cell(2, 1, 9.0);
  sheet.set_cell(2, 2, 2.5);
  sheet.set_cell(2, 3, 0.05);
  sheet.set_cell(2, 4, platform::CellValue());
  sheet.set_cell(2, 5, 1e-10);
  sheet.set_cell(2, 6, 12000.0);
  sheet.set_cell(2, 7, std::string("m"));
  sheet.set_cell(19, 1, std::string("row 19 is not read"));
  sheet.set_cell(3, 8, std::string("column H is not read"));
  form_.tavroinput("8", "7", app_);
  EXPECT_TRUE(site7().starts_with("\t\t\t\t\t\t\t\r\n\t9\t2.5\t0.05\t\t1E-10\t12000\tm\r\n")) << site7();
  EXPECT_EQ(site7().find("not read"), std::string::npos);
}

TEST_F(TavroinputTest, AnErrorValueEndsTheFileAtItsLine) {
  app_.Worksheets("Sheet8").set_cell(3, 2, platform::CellError{"#DIV/0!"});
  EXPECT_THAT([this] { form_.tavroinput("8", "7", app_); },
              ThrowsMessage<platform::RunTimeError>(StrEq("Run-time error '13': Type mismatch: Sheet8!B3")));
  EXPECT_EQ(site7(),
            "\tSheet8.A1\tSheet8.B1\tSheet8.C1\tSheet8.D1\tSheet8.E1\tSheet8.F1\tSheet8.G1\r\n"
            "\tSheet8.A2\tSheet8.B2\tSheet8.C2\tSheet8.D2\tSheet8.E2\tSheet8.F2\tSheet8.G2\r\n");
}

TEST_F(TavroinputTest, AMissingSheetOrFolderIsARunTimeError) {
  EXPECT_THAT([this] { form_.tavroinput("12", "7", app_); },
              ThrowsMessage<platform::RunTimeError>(StrEq("Run-time error '9': Subscript out of range: Sheet12")));
  EXPECT_THAT([this] { form_.tavroinput("8", "6", app_); },
              ThrowsMessage<platform::RunTimeError>(StrEq("Run-time error '76': Path not found: c:\\temp\\site6\\Tavro.inp")));
}

}  // namespace
}  // namespace darnivo
