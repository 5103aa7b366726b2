// The built Darnivo, run in a temporary drive root.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "batch/tests/drive_fixture.h"
#include "batch/tests/run_program.h"
#include "platform/workbook/workbook.h"

namespace darnivo {
namespace {

using testing::DriveFixture;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::read_file;
using testing::run_program;
using testing::wait_for_file;
using testing::write_file;

const std::filesystem::path darnivo = DARNIVO_EXECUTABLE;

// The tree below c/temp after a complete run, besides what the started batch file makes.
std::vector<std::string> complete_tree() {
  std::vector<std::string> tree = {"DULM.bat",       "Tavro.bat", "darnivo.xls",
                                   "deldulminp.bat", "site/",     "site/Sheet1.txt"};
  for (int n = 1; n <= 10; ++n) {
    std::string site = "site" + std::to_string(n) + "/";
    for (const char* file : {"", "DULM.exe", "Tavro.exe", "Tavro.inp", "extern.th"})
      tree.push_back(site + file);
  }
  std::sort(tree.begin(), tree.end());
  return tree;
}

// A solver batch file that notes the folder it runs in, outside c/temp so that the tree below
// it stays as the driver left it; the mark appears whole (moved into place).
const char* const marking_batch =
    "pwd > \"$(pwd)/../batch-ran-in.tmp\"; mv \"$(pwd)/../batch-ran-in.tmp\" "
    "\"$(pwd)/../batch-ran-in\"\n";

class DarnivoTest : public ::testing::Test {
 protected:
  DarnivoTest() : drive_("realistic.xls") {
    write_file(drive_.at("d/lorvane/program/Tavro.bat"), marking_batch);
  }
  DriveFixture drive_;
};

TEST_F(DarnivoTest, ACompleteRunFillsTheTreeAndStartsTheBatchInCTemp) {
  auto run = run_program(darnivo, drive_.root());
  ASSERT_EQ(run.status, 0) << run.standard_error;
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(run.standard_error, "");
  ASSERT_TRUE(wait_for_file(drive_.at("c/batch-ran-in")));
  EXPECT_EQ(read_file(drive_.at("c/batch-ran-in")),
            std::filesystem::canonical(drive_.at("c/temp")).string() + "\n");
  EXPECT_THAT(drive_.tree("c/temp"), ElementsAreArray(complete_tree()));
  EXPECT_EQ(read_file(drive_.at("c/temp/site4/DULM.exe")), "program file DULM.exe\n");
  EXPECT_EQ(read_file(drive_.at("c/temp/Tavro.bat")), marking_batch);
  for (const char* copy : {"c:\\temp\\site\\Sheet1.txt", "c:\\temp\\darnivo.xls"}) {
    platform::set_drive_root(drive_.root());
    platform::Application app;
    app.Workbooks().Open(copy);
    EXPECT_EQ(app.Worksheets("Sheet4").cell(1, 1), platform::CellValue(4.0)) << copy;
  }
}

TEST_F(DarnivoTest, LetterCaseOfTheProgramFolderDoesNotMatter) {
  std::filesystem::rename(drive_.at("d/lorvane"), drive_.at("d/LORVANE"));
  std::filesystem::rename(drive_.at("d/LORVANE/program"), drive_.at("d/LORVANE/Program"));
  std::filesystem::rename(drive_.at("c/temp"), drive_.at("c/TEMP"));
  std::filesystem::rename(drive_.at("c"), drive_.at("C"));
  auto run = run_program(darnivo, drive_.root());
  ASSERT_EQ(run.status, 0) << run.standard_error;
  ASSERT_TRUE(wait_for_file(drive_.at("C/batch-ran-in")));
  EXPECT_THAT(drive_.tree("C/TEMP"), ElementsAreArray(complete_tree()));
}

TEST_F(DarnivoTest, WithoutCTempNothingIsCreated) {
  std::filesystem::remove(drive_.at("c/temp"));
  auto run = run_program(darnivo, drive_.root());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standard_error, "Run-time error '76': Path not found: c:\\temp\\\n");
  EXPECT_THAT(drive_.tree("c"), IsEmpty());
}

TEST(DarnivoWithoutSheet9Test, TheRunEndsDuringSiteEightBeforeAnyFolder) {
  DriveFixture drive("traced_nosheet9.xls");
  auto run = run_program(darnivo, drive.root());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standard_error, "Run-time error '9': Subscript out of range: Sheet9\n");
  EXPECT_THAT(drive.tree("c/temp"), IsEmpty());
}

TEST(DarnivoWithoutWorkbookTest, AMissingWorkbookNamesItsPath) {
  DriveFixture drive;
  std::filesystem::remove(drive.at("d/Lorvane/Percobaan/darnivo.xls"));
  auto run = run_program(darnivo, drive.root());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standard_error,
            "Run-time error '53': File not found: d:\\Lorvane\\Percobaan\\darnivo.xls\n");
  EXPECT_THAT(drive.tree("c/temp"), IsEmpty());
}

TEST_F(DarnivoTest, ASecondRunStopsAtTheFirstFolder) {
  ASSERT_EQ(run_program(darnivo, drive_.root()).status, 0);
  ASSERT_TRUE(wait_for_file(drive_.at("c/batch-ran-in")));
  std::string site1_model = read_file(drive_.at("c/temp/site1/Tavro.inp"));
  auto run = run_program(darnivo, drive_.root());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standard_error, "Run-time error '75': Path/File access error: c:\\temp\\site\\\n");
  EXPECT_EQ(read_file(drive_.at("c/temp/site1/Tavro.inp")), site1_model);
  EXPECT_THAT(drive_.tree("c/temp"), ElementsAreArray(complete_tree()));
}

TEST_F(DarnivoTest, AMissingSpectrumProgramEndsTheRunAfterTheBatchStarted) {
  std::filesystem::remove(drive_.at("d/lorvane/program/DULM.exe"));
  auto run = run_program(darnivo, drive_.root());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standard_error,
            "Run-time error '53': File not found: d:\\lorvane\\program\\DULM.exe\n");
  ASSERT_TRUE(wait_for_file(drive_.at("c/batch-ran-in")));
  std::vector<std::string> expected;
  for (const std::string& entry : complete_tree()) {
    if (!entry.ends_with("DULM.exe")) expected.push_back(entry);
  }
  EXPECT_THAT(drive_.tree("c/temp"), ElementsAreArray(expected));
}

TEST(DarnivoSolverTest, ABatchThatRunsTheSolverInEverySiteGetsTenFinishedRuns) {
  // The workbook asks for the surface history: each site reads the base record, 200 samples at
  // 0.01 s, so the transform length becomes 1024 and the grid 104 frequencies up to 1/TMIN.
  DriveFixture drive("realistic_history.xls");
  std::string base_record = "200 0.01\r\n";
  for (int i = 0; i < 200; ++i)
    base_record += (i >= 10 && i < 20 ? "0.1" : "0.0") + std::string("\r\n");
  write_file(drive.at("d/lorvane/program/extern.th"), base_record);
  std::filesystem::copy_file(TAVRO_EXECUTABLE, drive.at("d/lorvane/program/Tavro.exe"),
                             std::filesystem::copy_options::overwrite_existing);
  write_file(drive.at("d/lorvane/program/Tavro.bat"),
             "for n in 1 2 3 4 5 6 7 8 9 10; do\n"
             "  (cd site$n && ./Tavro.exe > stdout.txt 2> stderr.txt; echo $? > status.txt)\n"
             "done\n"
             "touch ../solver-batch-done\n");
  auto run = run_program(darnivo, drive.root());
  ASSERT_EQ(run.status, 0) << run.standard_error;
  ASSERT_TRUE(wait_for_file(drive.at("c/solver-batch-done")));
  for (int n = 1; n <= 10; ++n) {
    std::filesystem::path site = drive.at("c/temp/site" + std::to_string(n));
    EXPECT_EQ(read_file(site / "status.txt"), "0\n")
        << "site " << n << ": " << read_file(site / "stderr.txt");
    EXPECT_THAT(read_file(site / "stdout.txt"), ::testing::StartsWith("Stop - Program terminated."))
        << n;
    std::string out = read_file(site / "TAVRO.OUT");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 104) << "site " << n;
    EXPECT_GT(read_file(site / "TIME.OUT").size(), 1024u) << "site " << n;
  }
}

// Damaged and hostile workbooks end the run with one line naming the workbook, before anything
// is made; they once crashed the driver (SIGSEGV inside libfreexl) or made it allocate 3.8 GB.
TEST(DarnivoDamagedWorkbookTest, EndsWithOneLineSayingWhatIsWrongBeforeAnyFolder) {
  struct Case {
    const char* workbook;
    const char* reason;
  };
  for (const Case& c : {
           Case{"segv-byte11535.xls", "the sheet Sheet1 has no end record"},
           Case{"damaged-2_572.xls", "the compound file holds no workbook stream"},
           Case{"xlsx_zip_declared_4gb.xlsx",
                "its member [Content_Types].xml declares 3664 MB, more than the 256 MB a "
                "workbook may hold"},
       }) {
    DriveFixture drive(std::string(DAMAGED_WORKBOOKS "/") + c.workbook);
    auto run = run_program(darnivo, drive.root());
    EXPECT_EQ(run.status, 1) << c.workbook;
    EXPECT_EQ(run.standard_error,
              std::string("Run-time error '1004': The workbook cannot be read: ") + c.reason +
                  ": d:\\Lorvane\\Percobaan\\darnivo.xls\n");
    EXPECT_THAT(drive.tree("c/temp"), IsEmpty()) << c.workbook;
  }
}

// Damaged copies of the example's workbook (cut short, or a byte of its container or its records
// changed): Darnivo either runs or ends with its one-line report, never by a signal.
TEST(DarnivoDamagedWorkbookTest, DamagedCopiesOfTheExampleRunOrEndWithOneLine) {
  const std::string original = read_file(EXAMPLE_WORKBOOK);
  std::vector<std::pair<std::string, std::string>> copies;  // what was done, the copy
  for (std::size_t cut : {0, 8, 511, 512, 1500, 4607, 9000, 11535, 14633, 17919})
    copies.emplace_back("cut at " + std::to_string(cut), original.substr(0, cut));
  // The header's sector sizes and table starts, a sheet record, cell records, the mini stream.
  for (std::size_t at : {0x1E, 0x2C, 0x30, 0x3C, 0x44, 1441, 1443, 4700, 11535, 12989, 15000}) {
    std::string copy = original;
    copy[at] = '\xff';
    copies.emplace_back("0xff at " + std::to_string(at), copy);
  }
  for (const auto& [damage, copy] : copies) {
    DriveFixture drive(EXAMPLE_WORKBOOK);
    write_file(drive.at("d/Lorvane/Percobaan/darnivo.xls"), copy);
    auto run = run_program(darnivo, drive.root());
    ASSERT_TRUE(run.status == 0 || run.status == 1) << damage << ": status " << run.status;
    if (run.status == 1) {
      EXPECT_THAT(run.standard_error, ::testing::MatchesRegex("Run-time error '[0-9]+': [^\n]*\n"))
          << damage;
    }
  }
}

// openpyxl writes absolute part names; its copy of the example workbook once read as eleven
// empty sheets and gave ten site files of tabs only.
TEST(DarnivoOtherWritersTest, AnOpenpyxlCopyGivesTheSiteFilesOfTheOriginal) {
  DriveFixture original(EXAMPLE_WORKBOOK);
  DriveFixture copy(DAMAGED_WORKBOOKS "/openpyxl-absolute-targets.xlsx");
  for (const DriveFixture* drive : {&original, &copy}) {
    auto run = run_program(darnivo, drive->root());
    ASSERT_EQ(run.status, 0) << run.standard_error;
  }
  for (int n = 1; n <= 10; ++n) {
    std::string model = "c/temp/site" + std::to_string(n) + "/Tavro.inp";
    EXPECT_EQ(read_file(copy.at(model)), read_file(original.at(model))) << model;
    EXPECT_GT(read_file(copy.at(model)).size(), 18u * 8) << model;
  }
}

// The site model files are single-byte text: UTF-8 from the workbook once landed in them.
TEST(DarnivoOtherWritersTest, TextsBeyondLatin1BecomeQuestionMarksInTheSiteFiles) {
  DriveFixture drive(DAMAGED_WORKBOOKS "/non-ascii.xls");
  auto run = run_program(darnivo, drive.root());
  ASSERT_EQ(run.status, 0) << run.standard_error;
  const std::string model = read_file(drive.at("c/temp/site1/Tavro.inp"));
  EXPECT_NE(model.find("\t4\t\t\t\t\t\t\xe9 \xdc ?\r\n"), std::string::npos) << model;
  EXPECT_NE(model.find("\t??\r\n"), std::string::npos) << model;
}

// libxlsxwriter reports a failure on standard error itself: the report stays one line, with the
// library's reason in it.
TEST_F(DarnivoTest, AFailedSaveIsOneLineWithTheReason) {
  std::filesystem::create_directories(drive_.at("c/temp/darnivo.xls"));  // a folder in the way
  auto run = run_program(darnivo, drive_.root());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standard_error,
            "Run-time error '1004': Cannot save the workbook (Error creating output xlsx file: Is "
            "a directory): C:\\TEMP\\darnivo.xls\n");
}

}  // namespace
}  // namespace darnivo
