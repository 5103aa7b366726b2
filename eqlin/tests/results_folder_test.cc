// The results folder as other programs and runs meet it: text cells and names that cannot break
// it, a rerun that is stopped or fails leaving no summary that looks complete, one run at a
// time, and a console that fails reported after the results are complete.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "eqlin/result_files.h"
#include "eqlin/run_eqlin.h"
#include "eqlin/tests/eqlin_run.h"
#include "eqlin/tests/folder_files.h"
#include "eqlin/tests/sine_record.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

extern char** environ;

namespace eqlin {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScopedTempDir;
using test_support::write_file;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using testing_files::expect_same_files;
using testing_files::files_under;
using testing_run::EqlinRun;
using testing_run::run;

// A decaying sine of 0.2 g, 1000 samples.
std::string short_record() {
  return testing_records::decaying_sine_at2(0.2, 1000, 0.005,
                                            "HEADER\nA SHORT RECORD\nUNITS OF G\n");
}

// Lines 2 to 10 of every analysis file here; the title is line 1, the first [[motion]] line 11.
const std::string column_lines = R"([[layer]]
thickness = 10.0
vs = 150.0
unit_weight = 18.0
model = "darendeli"
plasticity_index = 20
[bedrock]
vs = 800.0
unit_weight = 22.0
)";

std::string motion_lines(const std::string& file, double scale = 1) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", scale);
  return "[[motion]]\nfile = \"" + file + "\"\nscale = " + text + "\n";
}

// The files of one motion's folder out of files_under's map.
std::map<std::string, std::string> motion_files(const std::map<std::string, std::string>& files,
                                                const std::string& motion) {
  std::map<std::string, std::string> chosen;
  for (const auto& [name, bytes] : files)
    if (name.starts_with(motion + "/")) chosen[name] = bytes;
  return chosen;
}

TEST(CsvField, QuotesTextThatHoldsACommaQuoteOrLineEnd) {
  const struct {
    std::string text, field;
  } cases[] = {
      {"IELC180", "IELC180"},
      {"", ""},
      {"El Centro, 1940", "\"El Centro, 1940\""},
      {"the \"big\" one", "\"the \"\"big\"\" one\""},
      {"\"", "\"\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"semi;colon and 'apostrophe'", "semi;colon and 'apostrophe'"},
  };
  for (const auto& c : cases) EXPECT_EQ(csv_field(c.text), c.field) << c.text;
}

TEST(ResultsText, AMotionNameWithACommaAndQuotesIsOneQuotedCellOfSummaryCsv) {
  ScopedTempDir folder;
  const std::string motion = "El Centro, \"1940\"";
  write_file(folder.path() / (motion + ".AT2"), short_record());
  write_file(folder.path() / "site.toml",
             "title = \"t\"\n" + column_lines + motion_lines("El Centro, \\\"1940\\\".AT2"));
  const EqlinRun r = run({(folder.path() / "site.toml").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string summary = read_file(folder.path() / "site.out" / "summary.csv");
  EXPECT_THAT(summary, HasSubstr("\n\"El Centro, \"\"1940\"\"\",1,"));  // scale 1 in column 2
  EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 2);
  EXPECT_TRUE(fs::exists(folder.path() / "site.out" / motion / "layers.csv"));
}

// Input errors of the text keys and the names they give: one line naming the file and line,
// exit 1, and nothing written anywhere.
TEST(ResultsText, NamesAndTextThatWouldBreakTheResultsAreInputErrors) {
  const struct {
    std::string title, file, message;
  } cases[] = {
      {"Site A\\nNPTS= 5, DT= 1 SEC", "m.at2",
       "site.toml:1: title must not hold control characters (0x0a at character 7)"},
      {"tab\\there", "m.at2",
       "site.toml:1: title must not hold control characters (0x09 at "
       "character 4)"},
      {"del\\u007f", "m.at2",
       "site.toml:1: title must not hold control characters (0x7f at character 4)"},
      {"t", "two\\nlines.at2",
       "site.toml:15: motion 2: file must not hold control characters (0x0a at character 4)"},
      {"t", "cr\\r.at2",
       "site.toml:15: motion 2: file must not hold control characters (0x0d at character 3)"},
      {"t", "...AT2",
       "site.toml:15: motion 2: file \"...AT2\" gives the motion the name \"..\", which cannot "
       "be its folder among the results (give it a name)"},
      {"t", "..",
       "site.toml:15: motion 2: file \"..\" gives the motion the name \"..\", which cannot be "
       "its folder among the results (give it a name)"},
      {"t", "sub/..AT2",
       "site.toml:15: motion 2: file \"sub/..AT2\" gives the motion the name \".\", which "
       "cannot be its folder among the results (give it a name)"},
      {"t", "sub/",
       "site.toml:15: motion 2: file \"sub/\" gives the motion the name \"\", which cannot be "
       "its folder among the results (give it a name)"},
      {"t", "summary.csv.AT2",
       "site.toml:15: motion 2: file \"summary.csv.AT2\" gives the motion the name "
       "\"summary.csv\", which cannot be its folder among the results (give it a name)"},
      {"t", "suite.csv.at2",
       "site.toml:15: motion 2: file \"suite.csv.at2\" gives the motion the name \"suite.csv\", "
       "which cannot be its folder among the results (give it a name)"},
      {"t", ".eqlin.lock.at2",
       "site.toml:15: motion 2: file \".eqlin.lock.at2\" gives the motion the name "
       "\".eqlin.lock\", which cannot be its folder among the results (give it a name)"},
      {"t", ".eqlin.partial.at2",
       "site.toml:15: motion 2: file \".eqlin.partial.at2\" gives the motion the name "
       "\".eqlin.partial\", which cannot be its folder among the results (give it a name)"},
      {"t", "back\\\\slash.at2",
       "site.toml:15: motion 2: file \"back\\slash.at2\" gives the motion the name "
       "\"back\\slash\", which holds a path separator (give it a name)"},
  };
  ScopedTempDir folder;
  const fs::path inputs = folder.path() / "inputs";
  write_file(inputs / "m.at2", short_record());
  for (const auto& c : cases) {
    write_file(inputs / "site.toml", "title = \"" + c.title + "\"\n" + column_lines +
                                         motion_lines("m.at2") + motion_lines(c.file));
    const auto before = files_under(folder.path());
    const EqlinRun r = run({(inputs / "site.toml").string(), "-o", (inputs / "out").string()});
    EXPECT_EQ(r.status, exit_input_error) << c.message;
    EXPECT_EQ(r.err, inputs.string() + "/" + c.message + "\n");
    EXPECT_EQ(r.out, "");
    expect_same_files(files_under(folder.path()), before, c.message);
    EXPECT_FALSE(fs::exists(inputs / "out")) << c.message;
  }
}

TEST(ResultsCommandLine, AnEmptyOutputFolderIsAUsageErrorBeforeAnythingElse) {
  ScopedTempDir folder;
  write_file(folder.path() / "m.at2", short_record());
  write_file(folder.path() / "site.toml", "title = \"t\"\n" + column_lines + motion_lines("m.at2"));
  const test_support::WorkingFolder here(folder.path());
  for (const char* option : {"-o", "--output"}) {
    for (const char* file : {"site.toml", "absent.toml"}) {
      const EqlinRun r = run({option, "", file});
      EXPECT_EQ(r.status, exit_input_error);
      EXPECT_EQ(r.err, std::string("eqlin: ") + option + " needs a folder, not an empty name\n");
      EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 2);
    }
  }
}

// A suite of `count` motions m01, m02, ... at `scale`: long enough in its verbose console that
// a run whose standard output nobody reads stops, blocked, long before its end.
class RerunTest : public ::testing::Test {
 protected:
  static constexpr int count = 40;
  void SetUp() override {
    for (int scale : {1, 2}) {
      std::string text = "title = \"t\"\n" + column_lines;
      for (int m = 1; m <= count; ++m) text += motion_lines(name(m) + ".at2", scale);
      write_file(file(scale), text);
    }
    for (int m = 1; m <= count; ++m)
      write_file(folder_.path() / (name(m) + ".at2"), short_record());
  }
  static std::string name(int m) { return (m < 10 ? "m0" : "m") + std::to_string(m); }
  fs::path file(int scale) const {
    return folder_.path() / ("scale" + std::to_string(scale) + ".toml");
  }
  fs::path out() const { return folder_.path() / "out"; }

  ScopedTempDir folder_;
};

// eqlin started on `arguments` with its standard output into a pipe of the smallest capacity,
// which the test reads only as far as it wants: the run blocks when the pipe is full.
class EqlinChild {
 public:
  explicit EqlinChild(const std::vector<std::string>& arguments) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    capacity_ = ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    if (capacity_ < 0) capacity_ = ::fcntl(ends[1], F_GETPIPE_SZ);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words = {EQLIN_EXECUTABLE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int failed =
        posix_spawn(&pid_, EQLIN_EXECUTABLE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    output_ = ends[0];
    if (failed != 0) throw std::runtime_error("eqlin cannot be started");
  }
  ~EqlinChild() {
    if (output_ >= 0) ::close(output_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  EqlinChild(const EqlinChild&) = delete;
  EqlinChild& operator=(const EqlinChild&) = delete;

  int pipe_capacity() const { return capacity_; }

  // Reads the console up to the end of the first line that says a motion is finished.
  std::string read_to_first_finished_motion() {
    std::string text;
    for (char c; ::read(output_, &c, 1) == 1;) {
      text += c;
      if (c != '\n') continue;
      const std::string line = text.substr(text.rfind('\n', text.size() - 2) + 1);
      if (line.find(" g surface") != std::string::npos) break;
    }
    return text;
  }
  // Reads the rest of the console, so that the run can end, and waits for it.
  int finish() {
    char buffer[4096];
    while (::read(output_, buffer, sizeof buffer) > 0) {
    }
    return wait();
  }
  // Waits for the run's end: its status, or 128 + the signal that ended it.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  }
  void signal(int number) const { ::kill(pid_, number); }
  // Stops the run where it is, and returns once it has stopped.
  void stop() const {
    ::kill(pid_, SIGSTOP);
    int status = 0;
    ::waitpid(pid_, &status, WUNTRACED);
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  int capacity_ = 0;
};

TEST_F(RerunTest, ARerunStoppedBySigtermLeavesNoSummaryAndEachMotionWhole) {
  const EqlinRun first = run({file(1).string(), "-o", out().string(), "-j", "1", "--verbose"});
  ASSERT_EQ(first.status, exit_done) << first.err;
  const auto old_files = files_under(out());
  ASSERT_TRUE(run({file(2).string(), "-o", (folder_.path() / "scale2").string()}).status == 0);
  const auto new_files = files_under(folder_.path() / "scale2");

  EqlinChild rerun({"-j", "1", "--verbose", "-o", out().string(), file(2).string()});
  // The run cannot end while this much of its console is unread.
  ASSERT_GT(first.out.size(), 2u * static_cast<std::size_t>(rerun.pipe_capacity()));
  const std::string console = rerun.read_to_first_finished_motion();
  ASSERT_THAT(console, HasSubstr("m01: "));
  rerun.signal(SIGTERM);
  ASSERT_EQ(rerun.wait(), 128 + SIGTERM);

  const auto files = files_under(out());
  EXPECT_FALSE(fs::exists(out() / "summary.csv"));
  EXPECT_FALSE(fs::exists(out() / "suite.csv"));
  expect_same_files(motion_files(files, "m01"), motion_files(new_files, "m01"), "m01");
  for (int m = 2; m <= count; ++m) {
    const auto motion = motion_files(files, name(m));
    EXPECT_TRUE(motion == motion_files(old_files, name(m)) ||
                motion == motion_files(new_files, name(m)))
        << name(m) << " holds files of both runs, or cut ones";
  }

  // The next complete run clears the drafts the stopped one left.
  ASSERT_EQ(run({file(2).string(), "-o", out().string()}).status, exit_done);
  expect_same_files(files_under(out()), new_files, "the complete run");
}

TEST_F(RerunTest, ARerunThatCannotWriteItsFilesLeavesNoSummaryAndTheEarlierMotions) {
  ASSERT_EQ(run({file(1).string(), "-o", out().string()}).status, exit_done);
  const auto old_files = files_under(out());
  // A file-size limit of a few kB: every motion's surface.at2 is longer, as on a full disk.
  const test_support::ProgramRun rerun =
      test_support::run_program("/bin/sh", folder_.path(),
                                {"-c", "ulimit -f 8 && exec \"$0\" \"$@\"", EQLIN_EXECUTABLE, "-o",
                                 out().string(), file(2).string()});
  EXPECT_EQ(rerun.status, exit_write_failed);
  EXPECT_THAT(rerun.standard_error, StartsWith("eqlin: write failure: " + out().string()));
  EXPECT_THAT(rerun.standard_error, HasSubstr(": write failed\n"));
  auto expected = old_files;
  expected.erase("summary.csv");
  expected.erase("suite.csv");
  expect_same_files(files_under(out()), expected, "the earlier motions whole, no drafts left");
}

TEST_F(RerunTest, ASecondRunIntoAFolderThatARunIsWritingWritesNothing) {
  const fs::path alone = folder_.path() / "alone";
  const EqlinRun reference = run({file(1).string(), "-o", alone.string(), "-j", "1", "--verbose"});
  ASSERT_EQ(reference.status, exit_done) << reference.err;

  EqlinChild writing({"-j", "1", "--verbose", "-o", out().string(), file(1).string()});
  ASSERT_GT(reference.out.size(), 2u * static_cast<std::size_t>(writing.pipe_capacity()));
  writing.read_to_first_finished_motion();
  writing.stop();  // mid-run, holding the folder
  const auto before = files_under(out());
  const EqlinRun second = run({file(2).string(), "-o", out().string()});
  EXPECT_EQ(second.status, exit_input_error);
  EXPECT_EQ(second.err,
            "eqlin: " + out().string() + ": another eqlin run is writing its results there\n");
  EXPECT_EQ(second.out, "");
  expect_same_files(files_under(out()), before, "while the first run writes");

  writing.signal(SIGCONT);
  ASSERT_EQ(writing.finish(), exit_done);
  expect_same_files(files_under(out()), files_under(alone), "the first run");
}

// A console that cannot take the progress lines: the results complete, then a report and exit 1
// (a closed standard output is /dev/null's, and the results stay clean of it).
TEST_F(RerunTest, AConsoleThatFailsIsReportedAfterCompleteResults) {
  std::string two_motions = "title = \"t\"\n" + column_lines;
  for (int m = 1; m <= 2; ++m) two_motions += motion_lines(name(m) + ".at2");
  write_file(folder_.path() / "two.toml", two_motions);
  ASSERT_EQ(run({(folder_.path() / "two.toml").string(), "-o", out().string()}).status, 0);
  const auto complete = files_under(out());

  const std::string failed_console = "eqlin: write failure: standard output: write failed\n";
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ::close(ends[0]);  // a reader that is gone, as of `| head -n 1`
  const struct {
    const char* label;
    std::vector<std::string> command;
    int standard_output;
    int status;
    std::string standard_error;
  } cases[] = {
      {"/dev/full", {EQLIN_EXECUTABLE}, full, exit_write_failed, failed_console},
      {"closed pipe", {EQLIN_EXECUTABLE}, ends[1], exit_write_failed, failed_console},
      {"closed", {"/bin/sh", "-c", "exec \"$0\" \"$@\" >&-", EQLIN_EXECUTABLE}, -1, exit_done, ""},
  };
  for (const auto& c : cases) {
    fs::remove_all(out());
    std::vector<std::string> arguments(c.command.begin() + 1, c.command.end());
    for (const std::string& word : {std::string("-o"), out().string(), std::string("two.toml")})
      arguments.push_back(word);
    const test_support::ProgramRun r =
        test_support::run_program(c.command.front(), folder_.path(), arguments, c.standard_output);
    EXPECT_EQ(r.status, c.status) << c.label;
    EXPECT_EQ(r.standard_error, c.standard_error) << c.label;
    expect_same_files(files_under(out()), complete, c.label);
  }
  // --help, whose text is all its output.
  EXPECT_EQ(test_support::run_program(EQLIN_EXECUTABLE, folder_.path(), {"--help"}, full).status,
            exit_write_failed);
  ::close(full);
  ::close(ends[1]);
}

}  // namespace
}  // namespace eqlin
