// Whole runs of the built Tavro in temporary folders: the files it writes, byte for byte, and
// the error report of every kind of failure.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "solver/tests/solver_test_support.h"

namespace tavro {
namespace {

using test_support::ScopedTempDir;
using testing::read_file;
using testing::run_tavro;
using testing::stop_line;
using testing::write_file;

// The example layer of the worked examples (Vs = 10) at OMEGA = 10, without the base.
const char* const example_column =
    "1\n"
    "1 250 1 0.05 0.25\n"
    "0 1000 1 0.02 0.25\n"
    "1\n"
    "10\n"
    "0 0 0 0\n"
    "0\n";

std::vector<std::string> file_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TavroRun, WorkedExampleColumnByteForByte) {
  ScopedTempDir folder;
  write_file(folder.path() / "Tavro.inp", example_column);
  auto result = run_tavro(folder.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.standard_output, stop_line);
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(file_names(folder.path()),
            (std::vector<std::string>{"P     0.OUT", "P   100.OUT", "TAVRO.OUT", "Tavro.inp"}));
  EXPECT_EQ(read_file(folder.path() / "TAVRO.OUT"),
            "     1   .100E+02    .183E+01  -.140E+00     .183E+01\r\n");
  EXPECT_EQ(read_file(folder.path() / "P     0.OUT"),
            "   .183E+01  -.140E+00     .000E+00   .000E+00\r\n");
  // UDEP(2) = 1 up to rounding; SDEP(2) = -153.191 + 16.714i.
  std::string bottom = read_file(folder.path() / "P   100.OUT");
  ASSERT_EQ(bottom.size(), 48U);
  EXPECT_EQ(bottom.substr(0, 11), "   .100E+01");
  EXPECT_EQ(bottom.substr(22), "    -.153E+03   .167E+02\r\n");
}

TEST(TavroRun, ElasticBaseAndDriverLayout) {
  // The example column on the base of the worked example, written as the driver writes its
  // lines: a tab before each of seven cells, empty cells, CR LF.
  ScopedTempDir folder;
  write_file(folder.path() / "TAVRO.INP",
             "\t1\t\t\t\t\t\t\r\n"
             "\t1\t250\t1\t0.05\t0.25\t\t\r\n"
             "\t1\t1000\t1\t0.02\t0.25\t\t\r\n"
             "\t1\t\t\t\t\t\t\r\n"
             "\t10\t\t\t\t\t\t\r\n"
             "\t0\t0\t0\t0\t\t\t\r\n"
             "\t0\t\t\t\t\t\t\r\n");
  auto result = run_tavro(folder.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(folder.path() / "TAVRO.OUT"),
            "     1   .100E+02    .106E+01  -.881E+00     .138E+01\r\n");
  EXPECT_EQ(read_file(folder.path() / "P   100.OUT"),
            "   .615E+00  -.435E+00    -.870E+02   .769E+02\r\n");
}

TEST(TavroRun, BoundaryNamesFromDepthsSummedInSinglePrecisionAndTruncated) {
  struct Case {
    const char* thicknesses;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"1.5\n2.25", {"P     0.OUT", "P   150.OUT", "P   375.OUT"}},
      // 0.5 + 0.2 lies just below 0.7 in single precision: 69, not 70.
      {"0.5\n0.2", {"P     0.OUT", "P    50.OUT", "P    69.OUT"}},
      // Deeper than 9999.99 units: all the digits instead of asterisks.
      {"9999.75\n0.75", {"P     0.OUT", "P999975.OUT", "P1000050.OUT"}},
  };
  for (const auto& c : cases) {
    ScopedTempDir folder;
    std::string thk = c.thicknesses;
    std::string first = thk.substr(0, thk.find('\n')), second = thk.substr(thk.find('\n') + 1);
    write_file(folder.path() / "Tavro.inp", "2\n" + first + " 250 1 0 0.25\n" + second +
                                                " 250 1 0 0.25\n0 0 0 0 0\n1\n10.5\n0 0 0 0\n0\n");
    auto result = run_tavro(folder.path());
    EXPECT_EQ(result.status, 0) << result.standard_error;
    std::vector<std::string> expected = c.names;
    expected.push_back("TAVRO.OUT");
    expected.push_back("Tavro.inp");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(file_names(folder.path()), expected) << c.thicknesses;
    for (const auto& name : c.names) {
      EXPECT_EQ(read_file(folder.path() / name).size(), 48U) << name;
    }
  }
}

TEST(TavroRun, OutputFilesAreReusedInAnyLetterCaseAndCutAtTheirFirstRecord) {
  ScopedTempDir folder;
  write_file(folder.path() / "tavro.INP", example_column);
  write_file(folder.path() / "tavro.out",
             "an old run's records, longer than the new ones\r\n" + std::string(200, 'x'));
  write_file(folder.path() / "p     0.out", "old\r\n");
  auto result = run_tavro(folder.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(file_names(folder.path()),
            (std::vector<std::string>{"P   100.OUT", "p     0.out", "tavro.INP", "tavro.out"}));
  EXPECT_EQ(read_file(folder.path() / "tavro.out"),
            "     1   .100E+02    .183E+01  -.140E+00     .183E+01\r\n");
  EXPECT_EQ(read_file(folder.path() / "p     0.out"),
            "   .183E+01  -.140E+00     .000E+00   .000E+00\r\n");
}

TEST(TavroRun, NoFrequencyCreatesEmptyFilesAndKeepsOldOnes) {
  ScopedTempDir folder;
  // NFREQ = 0: the line after it is consumed whatever it holds.
  write_file(folder.path() / "Tavro.inp",
             "1\n1 250 1 0.05 0.25\n0 0 0 0 0\n0\nnot a number at all\n0 0 0 0\n0\n");
  write_file(folder.path() / "TAVRO.OUT", "kept\r\n");
  auto result = run_tavro(folder.path());
  EXPECT_EQ(result.status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output, stop_line);
  EXPECT_EQ(read_file(folder.path() / "TAVRO.OUT"), "kept\r\n");
  EXPECT_EQ(read_file(folder.path() / "P     0.OUT"), "");
  EXPECT_EQ(read_file(folder.path() / "P   100.OUT"), "");
}

TEST(TavroRun, NoLayersAndNoBaseGiveATransferFunctionOfOne) {
  ScopedTempDir folder;
  write_file(folder.path() / "Tavro.inp", "0\n0 1000 1 0.02 0.25\n2\n10 20\n0 0 0 0\n0\n");
  auto result = run_tavro(folder.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(folder.path() / "TAVRO.OUT"),
            "     1   .100E+02    .100E+01   .000E+00     .100E+01\r\n"
            "     2   .200E+02    .100E+01   .000E+00     .100E+01\r\n");
  EXPECT_EQ(read_file(folder.path() / "P     0.OUT"),
            "   .100E+01   .000E+00     .000E+00   .000E+00\r\n"
            "   .100E+01   .000E+00     .000E+00   .000E+00\r\n");
}

TEST(TavroRun, GeneratedGridReplacesTheListedFrequencies) {
  ScopedTempDir folder;
  // Five listed frequencies, but the grid 1, 1.5, 2 is computed; the base alone (NL = 0).
  write_file(folder.path() / "Tavro.inp", "0\n1 1000 1 0.0 0.25\n5\n1 2 3\n4 5\n1 1.0 0.5 2\n0\n");
  auto result = run_tavro(folder.path());
  EXPECT_EQ(result.status, 0) << result.standard_error;
  // A half-space alone: TF = 1 / BMAT(1,1) = 1.
  EXPECT_EQ(read_file(folder.path() / "TAVRO.OUT"),
            "     1   .100E+01    .100E+01   .000E+00     .100E+01\r\n"
            "     2   .150E+01    .100E+01   .000E+00     .100E+01\r\n"
            "     3   .200E+01    .100E+01   .000E+00     .100E+01\r\n");
}

// --- Failures -------------------------------------------------------------------------------

// Whether `actual` is `expected` with a line number, "(" digits ")", wherever "(#)" stands.
bool matches_report(const std::string& actual, const std::string& expected) {
  std::size_t a = 0;
  for (std::size_t e = 0; e < expected.size();) {
    if (expected.compare(e, 3, "(#)") == 0) {
      if (a >= actual.size() || actual[a] != '(') return false;
      std::size_t digits = ++a;
      while (a < actual.size() && actual[a] >= '0' && actual[a] <= '9') ++a;
      if (a == digits || a >= actual.size() || actual[a] != ')') return false;
      ++a;
      e += 3;
      continue;
    }
    if (a >= actual.size() || actual[a] != expected[e]) return false;
    ++a;
    ++e;
  }
  return a == actual.size();
}

std::string report(const std::string& location, const std::string& code,
                   const std::string& statement, const std::string& message,
                   const std::vector<std::string>& traceback) {
  std::string text = "\r\n" + location + "(#) : run-time error " + code + ": " + statement +
                     "\r\n- " + message + "\r\n\r\nExecution traceback:\r\n";
  for (const auto& frame : traceback) text += "\t\tfrom " + frame + "(#)\r\n";
  return text;
}

const std::string main_program = "main program in solver/main.cc";

struct FailureCase {
  const char* what;
  std::map<std::string, std::string> files;  // written before the run
  std::string expected_report;
  std::map<std::string, std::optional<std::string>> after;  // content, or absent
};

std::string model(const std::string& frequencies_and_flags) {
  return "1\n1 250 1 0.05 0.25\n0 0 0 0 0\n" + frequencies_and_flags;
}

const std::string with_record = "1\n10\n0 0 0 0\n1\n1.0 0 0.1\n";

TEST(TavroFailures, EachKindEndsWithItsReportAndStatusOne) {
  const std::string first_record = "     1   .100E+02    .183E+01  -.140E+00     .183E+01\r\n";
  const std::string first_surface = "   .183E+01  -.140E+00     .000E+00   .000E+00\r\n";
  const FailureCase cases[] = {
      {"missing site model",
       {},
       report("solver/main.cc", "F6416", "OPEN(TAVRO.INP)", "file not found", {main_program}),
       {{"TAVRO.OUT", std::nullopt}}},
      {"2.0 where an integer stands",
       {{"Tavro.inp", "2.0\n"}},
       report("solver/main.cc", "F6101", "READ(TAVRO.INP)", "invalid INTEGER", {main_program}),
       {{"TAVRO.OUT", ""}}},
      {"a real that is not a number",
       {{"Tavro.inp", "1\n1 250 1 0.05 0.2.5\n"}},
       report("solver/main.cc", "F6103", "READ(TAVRO.INP)", "invalid REAL", {main_program}),
       {}},
      {"a real beyond single precision",
       {{"Tavro.inp", "1\n1 2.5e39 1 0.05 0.25\n"}},
       report("solver/main.cc", "F6104", "READ(TAVRO.INP)", "REAL out of range", {main_program}),
       {}},
      {"an integer beyond 32 bits",
       {{"Tavro.inp", "4294967296\n"}},
       report("solver/main.cc", "F6102", "READ(TAVRO.INP)", "INTEGER out of range", {main_program}),
       {}},
      {"a repeat count of 0",
       {{"Tavro.inp", "1\n0*1 250 1 0.05 0.25\n"}},
       report("solver/main.cc", "F6105", "READ(TAVRO.INP)", "invalid repeat count", {main_program}),
       {}},
      {"end of file inside a layer record",
       {{"Tavro.inp", "1\n1 250 1\n"}},
       report("solver/main.cc", "F6501", "READ(TAVRO.INP)", "end of file encountered",
              {main_program}),
       {}},
      {"end of file before ITH",
       {{"Tavro.inp", model("1\n10\n0 0 0 0\n")}},
       report("solver/main.cc", "F6501", "READ(TAVRO.INP)", "end of file encountered",
              {main_program}),
       {}},
      {"NL = 50 reads 50 layers and fails on the base record",
       {{"Tavro.inp",
         [] {
           std::string text = "50\n";
           for (int i = 0; i < 50; ++i) text += "1 250 1 0.05 0.25\n";
           return text + "0 0 0 0 0\n";
         }()}},
       report("solver/main.cc", "F6096", "$DEBUG", "array subscript expression out of range",
              {main_program}),
       {}},
      {"NL < 0 fails on the base record",
       {{"Tavro.inp", "-3\n0 0 0 0 0\n"}},
       report("solver/main.cc", "F6096", "$DEBUG", "array subscript expression out of range",
              {main_program}),
       {}},
      {"a 16386th listed frequency",
       {{"Tavro.inp", "0\n0 0 0 0 0\n16386\n16386*1.0\n"}},
       report("solver/main.cc", "F6096", "$DEBUG", "array subscript expression out of range",
              {main_program}),
       {}},
      {"a 32769th sample",
       {{"Tavro.inp", model(with_record)},
        {"extern.th",
         [] {
           std::string text = "32769 0.01\n";
           for (int i = 0; i < 32769; ++i) text += "1\n";
           return text;
         }()}},
       report("solver/main.cc", "F6096", "$DEBUG", "array subscript expression out of range",
              {main_program}),
       {}},
      {"IGEN = 1 with NSTEP = 16385 fails in MODFREQ",
       {{"Tavro.inp", model("0\n\n1 1.0 1.0 16385\n0\n")}},
       report("solver/frequency_grid.cc", "F6096", "$DEBUG",
              "array subscript expression out of range",
              {"MODFREQ in solver/frequency_grid.cc", main_program}),
       {{"TAVRO.OUT", ""}}},
      {"NSTEP + 1 beyond 32 bits",
       {{"Tavro.inp", model("0\n\n1 1.0 1.0 2147483647\n0\n")}},
       report("solver/frequency_grid.cc", "F6099", "$DEBUG", "INTEGER overflow",
              {"MODFREQ in solver/frequency_grid.cc", main_program}),
       {}},
      {"a grid count beyond 32 bits",
       {{"Tavro.inp", model("1\n10\n0 0 0 0\n1\n1.0 4 1e-20\n")}, {"EXTERN.TH", "2 0.01\n1\n2\n"}},
       report("solver/main.cc", "F6099", "$DEBUG", "INTEGER overflow", {main_program}),
       {}},
      {"a zero frequency after one that was written: the records written stay",
       {{"Tavro.inp", model("2\n10 0\n0 0 0 0\n0\n")}},
       report("solver/layer_matrices.cc", "M6101", "MATH", "floating-point error: invalid",
              {"LAMD in solver/layer_matrices.cc", main_program}),
       {{"TAVRO.OUT", first_record}, {"P     0.OUT", first_surface}}},
      {"a zero modulus in the wave number",
       {{"Tavro.inp", "1\n1 0 1 0.05 0.25\n0 0 0 0 0\n1\n10\n0 0 0 0\n0\n"}},
       report("solver/kkk.cc", "M6101", "MATH", "floating-point error: invalid",
              {"KKK in solver/kkk.cc", main_program}),
       {}},
      {"a zero density divides by zero",
       {{"Tavro.inp", "1\n1 250 0 0.05 0.25\n0 0 0 0 0\n1\n10\n0 0 0 0\n0\n"}},
       report("solver/kkk.cc", "M6103", "MATH", "floating-point error: divide by zero",
              {"KKK in solver/kkk.cc", main_program}),
       {}},
      {"a thick damped layer overflows",
       {{"Tavro.inp", "1\n1e6 250 1 0.3 0.25\n0 0 0 0 0\n1\n100\n0 0 0 0\n0\n"}},
       report("solver/layer_matrices.cc", "M6104", "MATH", "floating-point error: overflow",
              {"LAMD in solver/layer_matrices.cc", main_program}),
       {}},
      {"a zero-thickness layer: two boundaries, one name",
       {{"Tavro.inp", "2\n1 250 1 0.05 0.25\n0 250 1 0.05 0.25\n0 0 0 0 0\n1\n10\n0 0 0 0\n0\n"},
        {"TAVRO.OUT", "old\r\n"}},
       report("solver/frequency_output.cc", "F6415", "OPEN(P   100.OUT)", "file already open",
              {"DSRFILE in solver/frequency_output.cc", main_program}),
       {{"TAVRO.OUT", "old\r\n"}, {"P     0.OUT", ""}, {"P   100.OUT", ""}}},
      {"an output file that cannot be created",
       {{"Tavro.inp", model(with_record)}, {"tavro.out/inside", "a folder in the way"}},
       report("solver/main.cc", "F6417", "OPEN(TAVRO.OUT)", "cannot create or open file",
              {main_program}),
       {}},
      {"a missing base record",
       {{"Tavro.inp", model(with_record)}, {"TAVRO.OUT", "old\r\n"}},
       report("solver/main.cc", "F6416", "OPEN(EXTERN.TH)", "file not found", {main_program}),
       {{"TAVRO.OUT", "old\r\n"}, {"TIME.OUT", std::nullopt}}},
      {"fewer samples than NPTS",
       {{"Tavro.inp", model(with_record)},
        {"EXTERN.TH", "3 0.01\n1\n2\n"},
        {"TIME.OUT", "old\r\n"}},
       report("solver/main.cc", "F6501", "READ(EXTERN.TH)", "end of file encountered",
              {main_program}),
       {{"TIME.OUT", "old\r\n"}}},
      {"DT = 0 divides by zero in the grid; the search records stay",
       {{"Tavro.inp", model(with_record)}, {"EXTERN.TH", "2 0\n1\n2\n"}},
       report("solver/main.cc", "M6103", "MATH", "floating-point error: divide by zero",
              {main_program}),
       {{"TIME.OUT", "           1\r\n           2     1024.000000\r\n"}}},
      {"TMIN = 0 divides by zero in the grid",
       {{"Tavro.inp", model("1\n10\n0 0 0 0\n1\n1.0 4 0\n")}, {"EXTERN.TH", "2 0.01\n1\n2\n"}},
       report("solver/main.cc", "M6103", "MATH", "floating-point error: divide by zero",
              {main_program}),
       {{"TIME.OUT", std::string("")}}},
  };
  for (const auto& c : cases) {
    ScopedTempDir folder;
    for (const auto& [name, content] : c.files) write_file(folder.path() / name, content);
    auto result = run_tavro(folder.path());
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_EQ(result.standard_output, "") << c.what;
    EXPECT_TRUE(matches_report(result.standard_error, c.expected_report))
        << c.what << "\nreport:\n"
        << result.standard_error << "\nexpected:\n"
        << c.expected_report;
    for (const auto& [name, content] : c.after) {
      bool exists = std::filesystem::exists(folder.path() / name);
      EXPECT_EQ(exists, content.has_value()) << c.what << ": " << name;
      if (exists && content) {
        EXPECT_EQ(read_file(folder.path() / name), *content) << c.what << ": " << name;
      }
    }
  }
}

}  // namespace
}  // namespace tavro
