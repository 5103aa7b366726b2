/*
 * Checks how the text of an acceleration history becomes numbers, from single items up to whole
 * files. Strings go straight to parse_real, parse_whole and parse_npts_dt, while read_history is
 * run on a recorded earthquake and on small files written to a temporary folder. Its last two
 * arguments are the number of header lines, the last of which holds the count and interval, and
 * the largest count accepted.
 */
#include "spectrum/history.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "spectrum/dulm_error.h"
#include "spectrum/text_lines.h"
#include "test_support/temp_folder.h"

namespace spectrum {
namespace {

using test_support::ScopedTempDir;
using test_support::write_file;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// An item must be a finite decimal number from its first character to its last. Several of the
// refused texts, such as "nan", "-inf" and "0x10", are ones that strtod would accept.
TEST(NumberItems, ReadsTheFormsOfDataFilesAndNothingElse) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  for (const Case& c : {
           Case{"2", 2.0},
           Case{"-.6403182E-02", -0.006403182},
           Case{".5304162E-03", 5.304162e-4},
           Case{"+3.", 3.0},
           Case{"1.000000E-02", 0.01},
           Case{"-0.00128", -0.00128},
           Case{"1e308", 1e308},
           Case{"", std::nullopt},
           Case{"-", std::nullopt},
           Case{"+-1", std::nullopt},
           Case{"0.1x", std::nullopt},
           Case{"1,5", std::nullopt},
           Case{"nan", std::nullopt},
           Case{"-inf", std::nullopt},
           Case{"1e999", std::nullopt},
           Case{"0x10", std::nullopt},
           Case{"E5", std::nullopt},
       }) {
    // The comparison is exact: an accepted text must give the same double as the literal, and
    // nullopt matches only a refusal.
    EXPECT_EQ(parse_real(c.text), c.value) << '"' << c.text << '"';
  }
  EXPECT_EQ(parse_whole("12000"), 12000);
  EXPECT_EQ(parse_whole("+4"), 4);
  EXPECT_EQ(parse_whole("4.0"), std::nullopt);
  // Twenty digits exceed the largest 64-bit integer, about 9.2e18; the result must be empty, not
  // wrapped or clamped.
  EXPECT_EQ(parse_whole("99999999999999999999"), std::nullopt);
}

TEST(HeaderLine, ReadsBothFormsOfTheCountAndInterval) {
  struct Case {
    const char* line;
    std::int64_t npts;
    double dt;
  };
  for (const Case& c : {
           Case{"NPTS=  4000, DT= .01000 SEC", 4000, 0.01},
           Case{"NPTS=  1559, DT= .02000 SEC", 1559, 0.02},
           Case{"NPTS=  2000, DT= 1.000000E-02 SEC", 2000, 0.01},
           Case{"npts=12,dt=0.5 sec\r", 12, 0.5},
           Case{"NPTS=  4000, DT=   .0050 SEC,", 4000, 0.005},
           Case{"4000   0.0100   NPTS, DT", 4000, 0.01},
           Case{"  7999    .0050    NPTS, DT", 7999, 0.005},
           Case{"NPTS=4000,DT=0.01", 4000, 0.01},
           Case{"4000,0.02 npts,dt", 4000, 0.02},
       }) {
    HeaderCounts counts;
    ASSERT_TRUE(parse_npts_dt(c.line, counts)) << c.line;
    EXPECT_EQ(counts.npts, c.npts) << c.line;
    EXPECT_EQ(counts.dt, c.dt) << c.line;
  }
  // Near misses: a label, an equals sign or a value is missing or malformed, or words stand before
  // or after the form. A comma after SEC is accepted above, but a further word is not.
  for (const char* line :
       {"", "NPTS= 4000", "DT= .01 SEC", "NPTS= 40.5, DT= .01 SEC", "NPTS= 4000, DT= x SEC",
        "4000 0.01", "ACCELERATION IN G", "4000 0.01 NPTS, DT extra",
        "NPTS= 4000, DT= 0.01 SEC more", "NPTS 4000 DT 0.01", "x NPTS= 4000, DT= 0.01"}) {
    HeaderCounts counts;
    EXPECT_FALSE(parse_npts_dt(line, counts)) << line;
  }
}

TEST(ReadHistory, ReadsTheRealRecord) {
  const History history = read_history(SPECTRUM_FIXTURES "/elCentro.AT2", "elCentro.AT2", 4, 12000);
  // Stops the test on a wrong count, since the element accesses below need a filled vector.
  ASSERT_EQ(history.samples.size(), 1559u);
  EXPECT_EQ(history.dt, 0.02);
  EXPECT_EQ(history.samples.front(), 0.00630);
  EXPECT_EQ(history.samples[8], -0.00128);  // the first of the second line
  EXPECT_EQ(history.samples.back(), 0.0);
  // The record's peak, -0.31882 g at 2.02 s, is sample 102.
  const auto peak = std::min_element(history.samples.begin(), history.samples.end());
  EXPECT_EQ(*peak, -0.31882);
  // The offset counts from 0, and 101 * 0.02 s = 2.02 s, so the first sample stands at time 0.
  EXPECT_EQ(peak - history.samples.begin(), 101);
}

TEST(ReadHistory, RejectsBadHistoriesNamingTheLine) {
  struct Case {
    std::string text;
    std::int64_t max_samples;
    const char* message;
  };
  const std::string head = "a\r\nb\r\nc\r\n";
  const Case cases[] = {
      {"a\r\nb\r\n", 10, "histor2.th, line 3: the file ends within its 4 header lines"},
      {head + "NPTS 3 DT 0.01\r\n1 2 3", 10,
       "histor2.th, line 4: expected the number of samples and the interval, as \"NPTS=  4000, "
       "DT= .01000 SEC\" or \"4000   0.0100   NPTS, DT\""},
      {head + "NPTS=  0, DT= .01 SEC\r\n", 10,
       "histor2.th, line 4: the number of samples must be at least 1: 0"},
      {head + "NPTS=  11, DT= .01 SEC\r\n", 10,
       "histor2.th, line 4: 11 samples are more than the 10 that DULM can hold"},
      {head + "NPTS=  3, DT= 0 SEC\r\n1 2 3", 10,
       "histor2.th, line 4: the interval DT must be greater than 0"},
      {head + "NPTS=  5, DT= .01 SEC\r\n1 2 3\r\n4\r\n\r\n", 10,
       "histor2.th, line 6: the file ends after 4 of 5 samples"},
      {head + "NPTS=  3, DT= .01 SEC\r\n1 2\r\n3 4\r\n", 10,
       "histor2.th, line 6: more samples than the 3 that NPTS gives"},
      {head + "NPTS=  3, DT= .01 SEC\r\n1\r\n2-0.5 3\r\n", 10,
       "histor2.th, line 6: a sample is not a number: \"2-0.5\""},
  };
  ScopedTempDir dir;
  const auto path = dir.path() / "histor2.th";
  for (const Case& c : cases) {
    write_file(path, c.text);
    // The lambda delays the call so that the matcher can catch the exception; StrEq compares the
    // whole message, line number included.
    EXPECT_THAT([&] { read_history(path, "histor2.th", 4, c.max_samples); },
                ThrowsMessage<DulmError>(StrEq(c.message)))
        << c.text;
  }
  EXPECT_THAT([&] { read_history(dir.path() / "none.th", "none.th", 4, 10); },
              ThrowsMessage<DulmError>(StrEq("none.th: the file is missing")));
}

TEST(ReadHistory, TakesExactlyNptsSamplesSeveralToALine) {
  ScopedTempDir dir;
  // The limit of 3 equals NPTS, so the bound is inclusive. Blanks and a tab both separate items,
  // lines may end in a bare LF, and the closing blank line does not count as a surplus sample.
  write_file(dir.path() / "h.th", "one header line\n  3   0.5   NPTS, DT\n 1.5 -2\t3E1\n\n");
  const History history = read_history(dir.path() / "h.th", "h.th", 2, 3);
  EXPECT_EQ(history.dt, 0.5);
  EXPECT_EQ(history.samples, (std::vector<double>{1.5, -2, 30}));
}

}  // namespace
}  // namespace spectrum
