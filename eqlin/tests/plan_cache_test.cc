// The transforms' plans kept between runs: a run with the cache writes what a run without it
// writes, byte for byte, whatever the cache holds; a cache that is not a record is replaced.
#include "eqlin/plan_cache.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "eqlin/tests/folder_files.h"
#include "eqlin/tests/sine_record.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace eqlin {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;
using testing_files::expect_same_files;
using testing_files::files_under;

class PlanCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(folder_.path() / "record.at2", testing_records::decaying_sine_at2(0.3, 1500, 0.004));
    write_file(folder_.path() / "site.toml", R"(title = "plans"
[[layer]]
thickness = 12.0
vs = 180.0
unit_weight = 18.0
model = "darendeli"
plasticity_index = 20
[bedrock]
vs = 900.0
unit_weight = 22.0
[[motion]]
file = "record.at2"
)");
  }

  // Runs the program with the cache in `cache` ("off": none) into `output`.
  void run_with_cache(const std::string& cache, const std::string& output) {
    ASSERT_EQ(::setenv("EQLIN_PLAN_CACHE", cache.c_str(), 1), 0);
    const test_support::ProgramRun run =
        test_support::run_program(EQLIN_EXECUTABLE, folder_.path(), {"-o", output, "site.toml"});
    ::unsetenv("EQLIN_PLAN_CACHE");
    ASSERT_EQ(run.status, 0) << run.standard_error;
  }

  fs::path cache_folder() const { return folder_.path() / "cache"; }
  fs::path cache_file() const {
    ::setenv("EQLIN_PLAN_CACHE", cache_folder().c_str(), 1);
    const auto file = default_plan_cache_file();
    ::unsetenv("EQLIN_PLAN_CACHE");
    return file.value_or(fs::path());
  }

  test_support::ScopedTempDir folder_;
};

TEST_F(PlanCacheTest, RunsWithoutAndWithTheCacheWriteTheSameBytes) {
  run_with_cache("off", "uncached");
  EXPECT_FALSE(fs::exists(cache_folder()));

  run_with_cache(cache_folder().string(), "first");
  ASSERT_TRUE(fs::exists(cache_file()));
  const std::string record = read_file(cache_file());
  EXPECT_TRUE(record.starts_with("(fftw-3")) << record.substr(0, 40);
  const auto written = fs::last_write_time(cache_file());

  run_with_cache(cache_folder().string(), "second");
  const auto uncached = files_under(folder_.path() / "uncached");
  ASSERT_FALSE(uncached.empty());
  expect_same_files(files_under(folder_.path() / "first"), uncached, "the run that made the cache");
  expect_same_files(files_under(folder_.path() / "second"), uncached, "the run that read it");
  // Nothing new was planned, so nothing was written.
  EXPECT_EQ(fs::last_write_time(cache_file()), written);
  EXPECT_EQ(read_file(cache_file()), record);
  EXPECT_EQ(std::distance(fs::directory_iterator(cache_folder()), fs::directory_iterator()), 1)
      << "a part file left beside the cache";
}

TEST_F(PlanCacheTest, ACacheThatIsNotARecordIsReplacedAndChangesNothing) {
  run_with_cache("off", "uncached");
  for (const std::string& broken :
       {std::string("not a record"), std::string("(fftw-3.3.10 fftw_wisdom #x1 (fftw_rdft2_rank"),
        std::string()}) {
    write_file(cache_file(), broken);
    run_with_cache(cache_folder().string(), "cached");
    expect_same_files(files_under(folder_.path() / "cached"),
                      files_under(folder_.path() / "uncached"), "after '" + broken + "'");
    EXPECT_TRUE(read_file(cache_file()).starts_with("(fftw-3")) << "after '" << broken << "'";
  }
}

TEST(PlanCacheFile, NamedForTheMachineInTheChosenFolderOrNone) {
  const auto file_with = [](const char* chosen, const char* xdg, const char* home) {
    const auto set = [](const char* name, const char* value) {
      if (value)
        ::setenv(name, value, 1);
      else
        ::unsetenv(name);
    };
    const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    set("EQLIN_PLAN_CACHE", chosen);
    set("XDG_CACHE_HOME", xdg);
    set("HOME", home);
    const auto file = default_plan_cache_file();
    ::unsetenv("EQLIN_PLAN_CACHE");
    ::unsetenv("XDG_CACHE_HOME");
    ::setenv("HOME", saved_home.c_str(), 1);
    return file;
  };
  const auto folder_with = [&](const char* chosen, const char* xdg, const char* home) {
    return file_with(chosen, xdg, home).value_or("none/").parent_path().string();
  };
  EXPECT_TRUE(file_with("/tmp/plans", "/x", "/h")
                  .value_or("")
                  .filename()
                  .string()
                  .starts_with("fftw-plans-"));
  EXPECT_EQ(folder_with("/tmp/plans", "/x", "/h"), "/tmp/plans");
  EXPECT_EQ(folder_with(nullptr, "/x", "/h"), "/x/eqlin");
  EXPECT_EQ(folder_with(nullptr, nullptr, "/h"), "/h/.cache/eqlin");
  EXPECT_EQ(folder_with(nullptr, "relative", "/h"), "/h/.cache/eqlin");
  EXPECT_EQ(folder_with("off", "/x", "/h"), "none");
  EXPECT_EQ(folder_with("", "/x", "/h"), "none");
  EXPECT_EQ(folder_with(nullptr, nullptr, nullptr), "none");
}

}  // namespace
}  // namespace eqlin
