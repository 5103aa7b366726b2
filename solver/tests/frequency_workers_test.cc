// The frequency loop on worker threads: how many workers a run gets, and whole runs of the
// solver with one worker and with eight that must leave the same files, console and report.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "solver/capacities.h"
#include "solver/frequency_loop.h"
#include "solver/output_file.h"
#include "solver/record_sink.h"
#include "solver/run_time.h"
#include "solver/tests/solver_test_support.h"

namespace tavro {
namespace {

using test_support::ProgramRun;
using test_support::read_file;
using test_support::run_program;
using test_support::ScopedTempDir;
using test_support::write_file;

TEST(FrequencyWorkers, OnePerProcessorUpToEightAndNoMoreThanBlocks) {
  struct Case {
    int frequencies, processors, workers;
  } const cases[] = {
      {16385, 15, 8}, {16385, 8, 8}, {16385, 3, 3}, {16385, 1, 1}, {16385, 0, 1}, {64, 8, 1},
      {65, 8, 2},     {129, 8, 3},   {1, 8, 1},     {0, 8, 1},     {-5, 8, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frequency_workers(c.frequencies, c.processors), c.workers)
        << c.frequencies << " frequencies, " << c.processors << " processors";
  }
}

TEST(FrequencyWorkers, ProcessorsAreThoseThisThreadMayRunOn) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(processors_available(), CPU_COUNT(&all));
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(processors_available(), 1);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

// --- A run-time error on the main thread, which computes when it has nothing to hand over -------

std::thread::id main_thread;
OutputFile* loop_file;

// One record per frequency, its number. The other worker is slow, so the main thread takes
// blocks while it waits for the first; there, every frequency after the first block fails, with
// the frequency's number as the statement of the report.
void slow_worker_failing_main_thread(int IFREQ, RecordSink& records) {
  if (std::this_thread::get_id() != main_thread) {
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  } else if (IFREQ > block_frequency_capacity) {
    const std::string statement = "F" + std::to_string(IFREQ);
    fail(errors::fp_invalid, statement, std::source_location::current());
  }
  char* p = records.start_record(*loop_file, 8);
  std::snprintf(p, 9, "%8d", IFREQ);
  records.finish_record(*loop_file, p + 8);
}

TEST(FrequencyWorkersDeathTest, AnErrorOnTheMainThreadEndsTheRunAfterEveryEarlierBlock) {
  ScopedTempDir folder;
  EXPECT_EXIT(
      {
        test_support::WorkingFolder working(folder.path());
        if (std::freopen("report.txt", "w", stderr) == nullptr) std::exit(2);
        main_thread = std::this_thread::get_id();
        OutputFile file;
        file.open("LOOP.OUT");
        loop_file = &file;
        run_frequency_loop(20 * block_frequency_capacity, 2, slow_worker_failing_main_thread);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  // Every record before the frequency that failed, in order, and nothing after; the report is
  // that frequency's.
  const std::string written = read_file(folder.path() / "LOOP.OUT");
  ASSERT_EQ(written.size() % 10, 0U);
  const int records = static_cast<int>(written.size() / 10);
  EXPECT_GE(records, block_frequency_capacity);
  EXPECT_EQ(records % block_frequency_capacity, 0);
  for (int i = 1; i <= records; ++i) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "%8d\r\n", i);
    ASSERT_EQ(written.substr(static_cast<std::size_t>(i - 1) * 10, 10), expected) << i;
  }
  EXPECT_THAT(read_file(folder.path() / "report.txt"),
              ::testing::HasSubstr("M6101: F" + std::to_string(records + 1) +
                                   "\r\n- floating-point error: invalid"));
}

// --- A write that fails in the second file of a frequency ---------------------------------------

OutputFile* short_records;
OutputFile* long_records;

// Per frequency a record of 8 characters in one file, then one of 98 in another: under a size
// limit the second fails first, while the first file still takes the failing frequency's record.
void short_then_long_records(int IFREQ, RecordSink& records) {
  char* p = records.start_record(*short_records, 8);
  std::snprintf(p, 9, "%8d", IFREQ);
  records.finish_record(*short_records, p + 8);
  char* q = records.start_record(*long_records, 98);
  std::snprintf(q, 99, "%98d", IFREQ);
  records.finish_record(*long_records, q + 98);
}

// Runs the loop in `folder` on `processors` with files of at most `limit` bytes.
void run_short_then_long(const std::filesystem::path& folder, int processors, rlim_t limit) {
  test_support::WorkingFolder working(folder);
  if (std::freopen("report.txt", "w", stderr) == nullptr) std::exit(2);
  std::signal(SIGXFSZ, SIG_IGN);
  OutputFile first, second;
  first.open("SHORT.OUT");
  second.open("LONG.OUT");
  short_records = &first;
  long_records = &second;
  rlimit size_limit{limit, limit};
  setrlimit(RLIMIT_FSIZE, &size_limit);
  run_frequency_loop(40 * block_frequency_capacity, processors, short_then_long_records);
  std::exit(0);
}

TEST(FrequencyWorkersDeathTest, AWriteThatFailsInALaterFileLeavesWhatOneWorkerLeaves) {
  // The long records (100 characters with the line end) are written 327 at a time, the first
  // time before frequency 328 (frequency 1's record is the first): the fifth write, before
  // frequency 1636, fails at 150000 characters, when the short file has that frequency's
  // record too, all of them still in its buffer.
  ScopedTempDir one, eight;
  EXPECT_EXIT(run_short_then_long(one.path(), 1, 150000), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(run_short_then_long(eight.path(), 8, 150000), ::testing::ExitedWithCode(1), "");
  const std::string report = read_file(one.path() / "report.txt");
  EXPECT_THAT(report, ::testing::HasSubstr("F6421: WRITE(LONG.OUT)"));
  EXPECT_EQ(read_file(eight.path() / "report.txt"), report);
  EXPECT_EQ(read_file(one.path() / "SHORT.OUT").size(), 1636U * 10);
  EXPECT_EQ(read_file(one.path() / "LONG.OUT").size(), 150000U);
  for (const char* name : {"SHORT.OUT", "LONG.OUT"}) {
    EXPECT_TRUE(read_file(eight.path() / name) == read_file(one.path() / name)) << name;
  }
}

// --- Leaving the loop early
// ------------------------------------------------------------------------

int threads_of_this_process() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

// The same once it has not changed for 5 ms (at most a second): a thread that was joined may
// stay in the kernel's list for a moment after its join returns.
int settled_threads_of_this_process() {
  int count = threads_of_this_process();
  for (int unchanged = 0, tries = 0; unchanged < 5 && tries < 1000; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int now = threads_of_this_process();
    unchanged = now == count ? unchanged + 1 : 0;
    count = now;
  }
  return count;
}

struct LeftTheLoop {};

std::atomic<int> computed{0};

// Slow on the other workers, so that the main thread computes too, and leaves the loop there.
void slow_worker_main_thread_leaving(int IFREQ, RecordSink&) {
  ++computed;
  if (std::this_thread::get_id() != main_thread) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  } else if (IFREQ > block_frequency_capacity) {
    throw LeftTheLoop{};
  }
}

void count_frequency(int, RecordSink&) {
  ++computed;
}

TEST(FrequencyWorkers, LeavingTheLoopEarlyStopsAndJoinsTheOtherWorkers) {
  main_thread = std::this_thread::get_id();
  computed = 0;
  const int frequencies = 10 * block_frequency_capacity + 3;
  run_frequency_loop(frequencies, 8, count_frequency);
  ASSERT_EQ(computed, frequencies);
  const int threads_after_a_loop = settled_threads_of_this_process();  // a sanitizer may keep one
  EXPECT_THROW(
      run_frequency_loop(100 * block_frequency_capacity, 8, slow_worker_main_thread_leaving),
      LeftTheLoop);
  EXPECT_EQ(settled_threads_of_this_process(), threads_after_a_loop);
  // The next loop starts afresh and computes every frequency.
  computed = 0;
  run_frequency_loop(frequencies, 8, count_frequency);
  EXPECT_EQ(computed, frequencies);
  EXPECT_EQ(settled_threads_of_this_process(), threads_after_a_loop);
}

// --- One worker against eight ------------------------------------------------------------------

// 49 layers of 2 m on an elastic base, then `count` listed frequencies, 0.1 + 0.0095 (i - 1)
// rad/s unless `replaced` gives another value for frequency i.
std::string deep_column(int count, const std::map<int, std::string>& replaced = {}) {
  std::ostringstream text;
  text << "49\n";
  for (int j = 0; j < 49; ++j) {
    const double vs = 150 + 450 * j / 48.0;
    text << "2.0 " << 2 * 1.3 * 1.9 * vs * vs << " 1.9 0.05 0.3\n";
  }
  text << "1 6352000 2.2 0.02 0.25\n" << count << "\n";
  for (int i = 1; i <= count; ++i) {
    auto value = replaced.find(i);
    if (value != replaced.end()) {
      text << value->second;
    } else {
      text << 0.1 + 0.0095 * (i - 1);
    }
    text << (i % 8 == 0 ? "\n" : " ");
  }
  text << "\n0 0 0 0\n0\n";
  return text.str();
}

// A fault at frequency 1530, late in its block of 64, and a different fault at the first
// frequency of every block after it, which the workers ahead reach first.
std::map<int, std::string> faults_ahead(bool with_first) {
  const std::string lamd_invalid = "0", lamd_overflow = "1e30", matf_invalid = "1e5";
  std::map<int, std::string> faults;
  if (with_first) faults.emplace(1530, lamd_invalid);
  for (int i = 1537; i <= 4000; i += block_frequency_capacity) {
    faults.emplace(i, (i / block_frequency_capacity) % 2 == 0 ? lamd_overflow : matf_invalid);
  }
  return faults;
}

struct Leftovers {
  ProgramRun run;
  std::map<std::string, std::string> files;
};

// Runs `program` (through /bin/sh when `shell_prefix` is set) in a new folder holding `inputs`.
Leftovers run_in_folder(const std::filesystem::path& program,
                        const std::map<std::string, std::string>& inputs,
                        const std::string& shell_prefix) {
  ScopedTempDir folder;
  for (const auto& [name, content] : inputs) write_file(folder.path() / name, content);
  Leftovers left{shell_prefix.empty()
                     ? run_program(program, folder.path())
                     : run_program("/bin/sh", folder.path(),
                                   {"-c", shell_prefix + " exec \"$0\"", program.string()}),
                 {}};
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    left.files[entry.path().filename().string()] = read_file(entry.path());
  }
  return left;
}

struct WorkersCase {
  const char* what;
  std::map<std::string, std::string> inputs;  // Tavro.inp, and files of an earlier run
  std::string shell_prefix;                   // limits for the run, or empty
  int status;
  std::string report_starts;  // the report's first line, up to its line number
  std::string record_count;   // TAVRO.OUT's record count
};

// The content of the file that `name` means ignoring letter case, as the solver finds it.
std::string file_named(const Leftovers& left, const std::string& name) {
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  for (const auto& [file, content] : left.files) {
    if (lower(file) == lower(name)) return content;
  }
  return {};
}

TEST(FrequencyWorkers, EightWorkersLeaveWhatOneLeaves) {
  const std::string old = "a record of an earlier run\r\n";
  // Longer than any file of the runs below: what is left of it after them would show.
  std::string long_old;
  for (int i = 0; i < 40000; ++i) {
    long_old += "an earlier run's record, longer than the new ones\r\n";
  }
  const WorkersCase cases[] = {
      {"a fault inside a block that the other workers are ahead of, with faults after it",
       {{"Tavro.inp", deep_column(4000, faults_ahead(true))}},
       "",
       1,
       "\r\nsolver/layer_matrices.cc(41) : run-time error M6101",
       "1529"},
      {"without that fault, the first of those after it reports",
       {{"Tavro.inp", deep_column(4000, faults_ahead(false))}},
       "",
       1,
       "\r\nsolver/layer_matrices.cc(33) : run-time error M6104",
       "1536"},
      {"a fault at the first frequency: the files of an earlier run keep their content",
       {{"Tavro.inp", deep_column(3000, {{1, "0"}})}, {"TAVRO.OUT", old}, {"P     0.OUT", old}},
       "",
       1,
       "\r\nsolver/layer_matrices.cc(41) : run-time error M6101",
       "0"},
      {"a fault at the second frequency, the first of the first block",
       {{"Tavro.inp", deep_column(3000, {{2, "0"}})}, {"TAVRO.OUT", long_old}},
       "",
       1,
       "\r\nsolver/layer_matrices.cc(41) : run-time error M6101",
       "1"},
      {"a fault at the first frequency of the second block",
       {{"Tavro.inp", deep_column(3000, {{65, "0"}})}},
       "",
       1,
       "\r\nsolver/layer_matrices.cc(41) : run-time error M6101",
       "64"},
      {"a fault late in the run, after blocks that other workers wrote, over longer files",
       {{"Tavro.inp", deep_column(4000, {{3990, "0"}})},
        {"TAVRO.OUT", long_old},
        {"P     0.OUT", long_old},
        {"P  9800.OUT", long_old}},
       "",
       1,
       "\r\nsolver/layer_matrices.cc(41) : run-time error M6101",
       "3989"},
      {"fewer frequencies than one block, over the files of an earlier run",
       {{"Tavro.inp", deep_column(40)}, {"TAVRO.OUT", old}, {"P   200.OUT", old}},
       "",
       0,
       "",
       "40"},
      {"one block and one frequency more",
       {{"Tavro.inp", deep_column(block_frequency_capacity + 1)}},
       "",
       0,
       "",
       "65"},
      {"many blocks over longer files of an earlier run in another letter case",
       {{"Tavro.inp", deep_column(4000)},
        {"tavro.out", long_old},
        {"p     0.out", long_old},
        {"P   200.OUT", long_old}},
       "",
       0,
       "",
       "4000"},
      {"a write that fails halfway: at most 100 KiB a file",
       {{"Tavro.inp", deep_column(4000)}},
       "trap '' XFSZ; ulimit -f 200;",
       1,
       "\r\nsolver/frequency_output.cc(",
       "1861"},
      {"a fault just after the write that fails, before the workers wrote what it fell in",
       {{"Tavro.inp", deep_column(4000, {{2383, "0"}})}},
       "trap '' XFSZ; ulimit -f 200;",
       1,
       "\r\nsolver/frequency_output.cc(",
       "1861"},
      {"the same over longer files of an earlier run",
       {{"Tavro.inp", deep_column(4000)}, {"TAVRO.OUT", long_old}, {"P   400.OUT", long_old}},
       "trap '' XFSZ; ulimit -f 200;",
       1,
       "\r\nsolver/frequency_output.cc(",
       "1861"},
      {"a write that fails while the boundary files are below the limit: at most 400 KiB a file",
       {{"Tavro.inp", deep_column(8000)}},
       "trap '' XFSZ; ulimit -f 800;",
       1,
       "\r\nsolver/frequency_output.cc(",
       "7447"},
      {"a write that fails in the first one: at most 512 bytes a file",
       {{"Tavro.inp", deep_column(1000)}},
       "trap '' XFSZ; ulimit -f 1;",
       1,
       "\r\nsolver/frequency_output.cc(",
       "9"},
      {"a write that fails at the end, as the files are closed: at most 100 KiB a file",
       {{"Tavro.inp", deep_column(1900)}},
       "trap '' XFSZ; ulimit -f 200;",
       1,
       "\r\nsolver/main.cc(",
       "1861"},
  };
  for (const WorkersCase& c : cases) {
    Leftovers one = run_in_folder(TAVRO_ONE_WORKER, c.inputs, c.shell_prefix);
    EXPECT_EQ(one.run.status, c.status) << c.what << "\n" << one.run.standard_error;
    EXPECT_EQ(one.run.standard_error.substr(0, c.report_starts.size()), c.report_starts)
        << c.what << "\n"
        << one.run.standard_error;
    EXPECT_EQ(std::to_string(file_named(one, "TAVRO.OUT").size() / 55), c.record_count) << c.what;
    for (const char* many : {TAVRO_THREE_WORKERS, TAVRO_EIGHT_WORKERS}) {
      Leftovers more = run_in_folder(many, c.inputs, c.shell_prefix);
      EXPECT_EQ(more.run.status, one.run.status) << c.what << ": " << many;
      EXPECT_EQ(more.run.standard_output, one.run.standard_output) << c.what << ": " << many;
      EXPECT_EQ(more.run.standard_error, one.run.standard_error) << c.what << ": " << many;
      EXPECT_EQ(more.files.size(), one.files.size()) << c.what << ": " << many;
      for (const auto& [name, content] : one.files) {
        EXPECT_TRUE(more.files[name] == content)
            << c.what << ": " << many << ": " << name << " differs";
      }
    }
  }
}

}  // namespace
}  // namespace tavro
