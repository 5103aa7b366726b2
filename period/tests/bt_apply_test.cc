/*
 * Checks an "Apply" click from the typed texts to the files on disk and the started batch file.
 * Each test points the drive root at its own temporary folder, makes the site folders it needs,
 * calls bt_apply_click and looks at what was written. The table cases use RecordingBatchStarter,
 * which only notes the start, while RealBatchStartTest has ShellBatchStarter run a small script.
 * Expected errors are compared by their whole text, so number, wording and path all count.
 */
#include "period/bt_apply.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_names.h"
#include "platform/run_time_error.h"
#include "test_support/temp_folder.h"

namespace rodeda {
namespace {

using platform::RunTimeError;
using platform::WindowStyle;
using test_support::read_file;
using test_support::ScopedTempDir;
using test_support::write_file;
namespace fs = std::filesystem;

// The defaulted comparison lets whole lists of starts be compared, so a second start or a wrong
// window style fails a test as well.
struct StartedBatch {
  std::string path;
  WindowStyle style;
  bool operator==(const StartedBatch&) const = default;
};

class RecordingBatchStarter : public BatchStarter {
 public:
  void start_batch_file(std::string_view windows_path, WindowStyle style) override {
    // The path is copied into a string because the view may not outlive the call.
    started.push_back({std::string(windows_path), style});
  }
  std::vector<StartedBatch> started;
};

const std::vector<StartedBatch> dulm_bat_started = {
    {"C:\\temp\\DULM.bat", WindowStyle::normal_with_focus}};

// The whole file for a period text: CR LF after the first two lines, none after the third.
std::string dulm_inp(const std::string& second_line) {
  return "histor2.th  DULMout.sp\r\n" + second_line + "\r\n12000 4 1.0000";
}

class BtApplyTest : public ::testing::Test {
 protected:
  // The drive root is shared by the whole process, so it is set again for every test; "c:\temp"
  // then means c/temp inside dir_.
  void SetUp() override { platform::set_drive_root(dir_.path()); }

  // Site folders c:\temp\site1 to c:\temp\site<count>, made by the batch preparation before.
  void make_site_folders(int count) {
    for (int site = 1; site <= count; ++site) {
      fs::create_directories(dir_.path() / "c/temp" / ("site" + std::to_string(site)));
    }
  }
  fs::path dulm_inp_of(int site) {
    return dir_.path() / "c/temp" / ("site" + std::to_string(site)) / "DULM.inp";
  }
  // The sites whose folder holds a DULM.inp.
  std::vector<int> sites_written() {
    std::vector<int> sites;
    // Looks past site 11, the highest one that a table case tries to write, so a file too many
    // would show up.
    for (int site = 1; site <= 12; ++site) {
      if (fs::exists(dulm_inp_of(site))) sites.push_back(site);
    }
    return sites;
  }

  ScopedTempDir dir_;
  RecordingBatchStarter starter_;
};

struct ApplyCase {
  const char* name;
  const char* tb_point;
  const char* tb_period;
  // How many site folders exist beforehand; asking for more sites than this makes the first
  // missing folder raise error 76.
  int site_folders;
  std::vector<int> sites_written;
  const char* second_line;  // of every file written
  const char* error;        // the report line, or nullptr when "Apply" succeeds
};

// GoogleTest finds this function through the argument's type and uses it to describe a failing
// case.
void PrintTo(const ApplyCase& c, std::ostream* os) {
  *os << "points '" << c.tb_point << "' period '" << c.tb_period << "'";
}

class BtApplyTableTest : public BtApplyTest, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(BtApplyTableTest, WritesTheSitesFilesThenStartsTheBatchFile) {
  const ApplyCase& c = GetParam();
  make_site_folders(c.site_folders);
  // Stays empty when nothing is thrown, so the comparison below catches both a missing error and
  // an unexpected one.
  std::optional<std::string> error;
  try {
    bt_apply_click(c.tb_point, c.tb_period, starter_);
  } catch (const RunTimeError& e) {
    error = e.what();
  }

  EXPECT_EQ(error, c.error ? std::optional<std::string>(c.error) : std::nullopt);
  EXPECT_EQ(sites_written(), c.sites_written);
  for (int site : sites_written()) {
    EXPECT_EQ(read_file(dulm_inp_of(site)), dulm_inp(c.second_line)) << "site " << site;
  }
  // The batch file starts only when every file was written.
  EXPECT_EQ(starter_.started, c.error ? std::vector<StartedBatch>{} : dulm_bat_started);
}

const std::vector<int> sites_1_to_10 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// The point text goes through leading number and rounding: "2.5" gives 2 sites and "3.5" gives 4.
// With "11" and ten folders the first ten files stay written although the click fails, whereas
// "32768" fails before the first file. The period is not read as a number: an empty one leaves
// just the separating blank and the one that starts the steps, and " 0.20 s" keeps its own blanks.
INSTANTIATE_TEST_SUITE_P(
    Table, BtApplyTableTest,
    ::testing::Values(
        ApplyCase{"EmptyNumberWritesNothing", "", "2", 10, {}, "", nullptr},
        ApplyCase{"NonNumericNumberWritesNothing", "abc", "2", 10, {}, "", nullptr},
        ApplyCase{"HalfRoundsDownToEven", "2.5", "2", 10, {1, 2}, "2 2 0.01 0.05", nullptr},
        ApplyCase{"HalfRoundsUpToEven", "3.5", "2", 10, {1, 2, 3, 4}, "2 2 0.01 0.05", nullptr},
        ApplyCase{"LeadingNumberOfText", " 3 sites", "1", 10, {1, 2, 3}, "1 1 0.01 0.05", nullptr},
        ApplyCase{"NegativeNumberWritesNothing", "-4", "2", 10, {}, "", nullptr},
        ApplyCase{"OverflowStartsNothing",
                  "32768",
                  "2",
                  10,
                  {},
                  "",
                  "Run-time error '6': Overflow: 32768"},
        ApplyCase{"TenSitesAllWritten", "10", "2", 10, sites_1_to_10, "2 2 0.01 0.05", nullptr},
        ApplyCase{"EleventhSiteMissing", "11", "2", 10, sites_1_to_10, "2 2 0.01 0.05",
                  "Run-time error '76': Path not found: c:\\temp\\site11\\DULM.inp"},
        ApplyCase{"FirstSiteMissing",
                  "1",
                  "2",
                  0,
                  {},
                  "",
                  "Run-time error '76': Path not found: c:\\temp\\site1\\DULM.inp"},
        ApplyCase{"EmptyPeriodLeavesTwoBlanks", "1", "", 10, {1}, "  0.01 0.05", nullptr},
        ApplyCase{"PeriodOutsideTheLabelsRange", "1", "7", 10, {1}, "7 7 0.01 0.05", nullptr},
        ApplyCase{"PeriodAsTyped", "1", " 0.20 s", 10, {1}, " 0.20 s  0.20 s 0.01 0.05", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The second period is shorter than the first, so leftovers of the old text would show up in the
// comparison.
TEST_F(BtApplyTest, ASecondApplyReplacesTheFile) {
  make_site_folders(2);
  bt_apply_click("2", "0.5", starter_);
  bt_apply_click("2", "3", starter_);
  EXPECT_EQ(read_file(dulm_inp_of(1)), dulm_inp("3 3 0.01 0.05"));
  EXPECT_EQ(read_file(dulm_inp_of(2)), dulm_inp("3 3 0.01 0.05"));
}

// On a file system that tells letter case apart, this passes only if each part of the path is
// matched to the existing spelling; otherwise the click would find no folder c/temp/site1.
TEST_F(BtApplyTest, SiteFoldersMatchWhateverTheirLetterCase) {
  fs::create_directories(dir_.path() / "C/TEMP/SITE1");
  write_file(dir_.path() / "C/TEMP/SITE1/dulm.INP", "an older input");
  bt_apply_click("1", "2", starter_);
  EXPECT_EQ(read_file(dir_.path() / "C/TEMP/SITE1/dulm.INP"), dulm_inp("2 2 0.01 0.05"));
  // The folder held one file before the click, and that name must still be there in its old
  // spelling.
  EXPECT_EQ(fs::directory_iterator(dir_.path() / "C/TEMP/SITE1")->path().filename(), "dulm.INP");
}

// The batch file started for real: it runs without Rodeda waiting and leaves a mark.
class RealBatchStartTest : public BtApplyTest {
 protected:
  // The base version must run too, as it sets the drive root. The old DISPLAY is copied before it
  // is unset, because the pointer from getenv may not stay valid after that.
  void SetUp() override {
    BtApplyTest::SetUp();
    if (const char* display = std::getenv("DISPLAY")) saved_display_ = display;
    ::unsetenv("DISPLAY");  // no terminal window: the script writes to our own output
  }
  // The environment belongs to the whole process, so later tests need the variable back; if it was
  // unset before, it stays unset.
  void TearDown() override {
    if (saved_display_) ::setenv("DISPLAY", saved_display_->c_str(), 1);
  }
  std::optional<std::string> saved_display_;
};

TEST_F(RealBatchStartTest, StartsDulmBatAfterWritingTheFiles) {
  make_site_folders(2);
  fs::path mark = dir_.path() / "c/temp/mark";
  // The script copies the file of site 2, the last one written, so its content shows that the
  // writing was finished before the start. It writes to mark.part and renames that, so mark
  // appears only when complete and the wait below cannot read half a file.
  write_file(dir_.path() / "c/temp/DULM.bat",
             "cat \"$(dirname \"$0\")/site2/DULM.inp\" > \"$(dirname \"$0\")/mark.part\"\n"
             "mv \"$(dirname \"$0\")/mark.part\" \"$(dirname \"$0\")/mark\"\n");
  ShellBatchStarter starter;
  bt_apply_click("2", "4", starter);
  // Waits for the started process, which Rodeda itself never does.
  for (int i = 0; i < 200 && !fs::exists(mark); ++i) {
    // 200 rounds of 50 ms give the script about ten seconds; after that the comparison below
    // fails.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(read_file(mark), dulm_inp("4 4 0.01 0.05"));
}

// No DULM.bat is made here, so the start fails with error 53, and the file written before it must
// remain.
TEST_F(RealBatchStartTest, AMissingBatchFileIsAnErrorAfterTheFiles) {
  make_site_folders(1);
  ShellBatchStarter starter;
  EXPECT_THAT([&] { bt_apply_click("1", "2", starter); },
              ::testing::ThrowsMessage<RunTimeError>(
                  ::testing::StrEq("Run-time error '53': File not found: C:\\temp\\DULM.bat")));
  EXPECT_EQ(read_file(dulm_inp_of(1)), dulm_inp("2 2 0.01 0.05"));
}

}  // namespace
}  // namespace rodeda
