/*
 * Runs read_dulm_input on real files in a temporary folder and calls period_count directly.
 * Accepted texts are checked field by field, rejected ones by the full wording of the DulmError,
 * so a changed message or line number fails here as well as a changed rule. The rejected texts are
 * mostly Rodeda's own text with one line replaced, which keeps the cause of each error on that
 * line.
 */
#include "spectrum/dulm_input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "spectrum/dulm_error.h"
#include "test_support/temp_folder.h"

namespace spectrum {
namespace {

using test_support::write_file;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// The text as Rodeda writes it for a period of 2: CR LF after lines 1 and 2, none after line 3.
const std::string rodeda_text = "histor2.th  DULMout.sp\r\n2 2 0.01 0.05\r\n12000 4 1.0000";

// GoogleTest builds a new fixture for each test, so every test starts with its own folder and no
// DULM.inp in it.
class DulmInputTest : public ::testing::Test {
 protected:
  DulmInput read(const std::string& text) {
    write_file(path_, text);
    return read_dulm_input(path_, "DULM.inp");
  }
  // Declared before path_, whose initializer calls dir_.path(): members are initialised in the
  // order of their declaration.
  test_support::ScopedTempDir dir_;
  std::filesystem::path path_ = dir_.path() / "DULM.inp";
};

// The doubles are compared exactly, which holds when the reader rounds a decimal such as 0.01 to
// the same double as the compiler does. The last line is read although no line end follows it. The
// count of 200 is 2 / 0.01.
TEST_F(DulmInputTest, ReadsWhatRodedaWrites) {
  const DulmInput input = read(rodeda_text);
  EXPECT_EQ(input.history_file, "histor2.th");
  EXPECT_EQ(input.spectrum_file, "DULMout.sp");
  EXPECT_EQ(input.longest_period, 2.0);
  EXPECT_EQ(input.period_step, 0.01);
  EXPECT_EQ(input.damping, 0.05);
  EXPECT_EQ(input.max_samples, 12000);
  EXPECT_EQ(input.header_lines, 4);
  EXPECT_EQ(input.scale, 1.0);
  EXPECT_EQ(period_count(input.longest_period, input.period_step), 200);
}

TEST_F(DulmInputTest, AcceptsLineEndsOfEitherKindAndTrailingBlankLines) {
  const DulmInput input = read("histor2.th\tout.sp\n4.0 4 .01 0\n12000 4 +2.5\n\r\n  \n");
  EXPECT_EQ(input.spectrum_file, "out.sp");
  EXPECT_EQ(input.longest_period, 4.0);
  EXPECT_EQ(input.damping, 0.0);
  EXPECT_EQ(input.scale, 2.5);
}

TEST(PeriodCount, CountsWholeStepsUpToTheLongestPeriod) {
  struct Case {
    double longest, step;
    std::int64_t count;
  };
  // Truncating the quotient alone would turn 2.9999999999999996 into 2 and lose the period 0.3. A
  // true fraction is still dropped: 1 / 0.3 is about 3.33 and gives 3, ending the spectrum at 0.9.
  for (const Case& c : {
           Case{2, 0.01, 200},
           Case{4, 0.01, 400},
           Case{0.2, 0.01, 20},
           Case{0.3, 0.1, 3},       // 0.3 / 0.1 is 2.9999999999999996 in double
           Case{2.005, 0.01, 200},  // not a whole step: the last step below it
           Case{0.01, 0.01, 1},
           Case{1, 0.3, 3},
       }) {
    EXPECT_EQ(period_count(c.longest, c.step), c.count) << c.longest << " / " << c.step;
  }
}

// Rodeda's text with its second or its third line replaced.
std::string with_line_2(const std::string& line) {
  return "histor2.th  DULMout.sp\r\n" + line + "\r\n12000 4 1.0000";
}
std::string with_line_3(const std::string& line) {
  return "histor2.th  DULMout.sp\r\n2 2 0.01 0.05\r\n" + line;
}

TEST_F(DulmInputTest, RejectsBadInputNamingTheLine) {
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"",
       "DULM.inp, line 1: the line is missing; it should give the history file and the "
       "spectrum file"},
      {"histor2.th\r\n",
       "DULM.inp, line 1: expected 2 items (the history file and the "
       "spectrum file), found 1"},
      {"histor2.th  DULMout.sp\r\n",
       "DULM.inp, line 2: the line is missing; it should give longest period, longest period "
       "again, period step, damping"},
      // Rodeda with an empty period field.
      {with_line_2("  0.01 0.05"),
       "DULM.inp, line 2: expected 4 items (longest period, longest period again, period step, "
       "damping), found 2"},
      {with_line_2("2 2 0 0.05"), "DULM.inp, line 2: the period step must be greater than 0: 0"},
      {with_line_2("2 2 -0.01 0.05"),
       "DULM.inp, line 2: the period step must be greater than 0: -0.01"},
      {with_line_2("2 3 0.01 0.05"), "DULM.inp, line 2: the two period values differ: 2 and 3"},
      {with_line_2("abc abc 0.01 0.05"),
       "DULM.inp, line 2: the longest period is not a number: \"abc\""},
      {with_line_2("2 2,5 0.01 0.05"),
       "DULM.inp, line 2: the second period is not a number: \"2,5\""},
      {with_line_2("2 2 0.01 5%"), "DULM.inp, line 2: the damping ratio is not a number: \"5%\""},
      {with_line_2("inf inf 0.01 0.05"),
       "DULM.inp, line 2: the longest period is not a number: \"inf\""},
      {with_line_2("0.005 0.005 0.01 0.05"),
       "DULM.inp, line 2: the longest period 0.005 is shorter than the period step 0.01"},
      {with_line_2("2 2 0.01 1"),
       "DULM.inp, line 2: the damping ratio must be at least 0 and less than 1: 1"},
      {with_line_2("2 2 0.01 -0.05"),
       "DULM.inp, line 2: the damping ratio must be at least 0 and less than 1: -0.05"},
      {with_line_2("10000 10000 0.01 0.05"),
       "DULM.inp, line 2: more than 100000 periods from 0.01 to 10000"},
      {with_line_3(""),
       "DULM.inp, line 3: the line is missing; it should give largest number of samples, number "
       "of header lines, scale factor"},
      {with_line_3("12000 4.5 1.0000"),
       "DULM.inp, line 3: the number of header lines is not a whole number: \"4.5\""},
      {with_line_3("12000 4 one"), "DULM.inp, line 3: the scale factor is not a number: \"one\""},
      {with_line_3("0 4 1.0000"),
       "DULM.inp, line 3: the largest number of samples must be from 1 to 10000000: 0"},
      {with_line_3("12000 0 1.0000"),
       "DULM.inp, line 3: the number of header lines must be from 1 to 1000: 0"},
      // Written twice by a writer that appends: the second first line joins the third line.
      {"histor2.th  DULMout.sp\r\n2 2 0.01 0.05\r\n12000 4 1.0000histor2.th  DULMout.sp\r\n"
       "2 2 0.01 0.05\r\n12000 4 1.0000",
       "DULM.inp, line 3: expected 3 items (largest number of samples, number of header lines, "
       "scale factor), found 4"},
      {"histor2.th  DULMout.sp\r\n2 2 0.01 0.05\r\n12000 4 1.0000\r\nhistor2.th  DULMout.sp",
       "DULM.inp, line 4: unexpected text after the third line (was the file written twice?)"},
  };
  for (const Case& c : cases) {
    write_file(path_, c.text);
    // ThrowsMessage calls the lambda itself and checks the exception's type along with its text.
    // StrEq demands the whole message, and the streamed c.text shows which case failed.
    EXPECT_THAT([&] { read_dulm_input(path_, "DULM.inp"); },
                ThrowsMessage<DulmError>(StrEq(c.message)))
        << c.text;
  }
}

// Nothing is written to path_ first. The message has no line number, as there is no line to point
// to.
TEST_F(DulmInputTest, RejectsAMissingFile) {
  EXPECT_THAT([&] { read_dulm_input(path_, "DULM.inp"); },
              ThrowsMessage<DulmError>(StrEq("DULM.inp: the file is missing")));
}

}  // namespace
}  // namespace spectrum
