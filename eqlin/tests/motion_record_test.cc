#include "eqlin/motion_record.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "eqlin/input_error.h"
#include "test_support/temp_folder.h"

namespace eqlin {
namespace {

using test_support::ScopedTempDir;
using test_support::write_file;

class MotionRecordTest : public ::testing::Test {
 protected:
  MotionRecord read(const std::string& text, const RecordFormat& format = {}) {
    write_file(folder_.path() / "m.at2", text);
    return read_motion_record(folder_.path() / "m.at2", format);
  }
  std::string error_of(const std::string& text, const RecordFormat& format = {}) {
    try {
      read(text, format);
    } catch (const InputError& e) {
      const std::string message = e.what(), folder = (folder_.path() / "").string();
      return message.starts_with(folder) ? message.substr(folder.size()) : message;
    }
    return "no error";
  }
  ScopedTempDir folder_;
};

const char* const at2_header =
    "PEER STRONG MOTION DATABASE RECORD\r\nSOME EVENT, SOME STATION\r\n"
    "ACCELERATION TIME HISTORY IN UNITS OF G\r\n";

TEST_F(MotionRecordTest, ReadsTheTwoCountLinesOfAt2AndTheSolversLayout) {
  struct Case {
    std::string text;
    double dt;
  } cases[] = {
      {std::string(at2_header) +
           "NPTS=  5, DT= .01000 SEC\r\n  -.64E-02  .5E-02 +1.0\r\n  2D-1 0\r\n",
       0.01},
      {std::string(at2_header) + "5   0.0050   NPTS, DT\n-.64E-02 .5E-02 1.0 2E-1\n0\n", 0.005},
      {std::string(at2_header) + "5 0.02\n-.64E-02 .5E-02 1.0 2E-1 0\n", 0.02},
      // The solver's layout: only the first value of each line counts.
      {"5 0.01\n-.64E-02\n.5E-02 99\n1.0\n2E-1\n0\n", 0.01},
  };
  for (const Case& c : cases) {
    const MotionRecord record = read(c.text);
    EXPECT_EQ(record.dt, c.dt) << c.text;
    EXPECT_EQ(record.acceleration_g, (std::vector<double>{-0.0064, 0.005, 1.0, 0.2, 0.0}))
        << c.text;
  }
}

TEST_F(MotionRecordTest, BadRecordsNameTheLine) {
  const std::string head = std::string(at2_header) + "NPTS=  4, DT= .01000 SEC\n";
  EXPECT_EQ(error_of(head + "0.1 0.2\n0.3\n"), "m.at2:6: NPTS = 4 but the file holds 3 samples");
  EXPECT_EQ(error_of(head + "0.1 0.2\n0.3 0.4 0.5\n"), "m.at2:6: more samples than NPTS = 4");
  EXPECT_EQ(error_of(head + "0.1 x0.2\n"), "m.at2:5: not a number: 'x0.2'");
  EXPECT_EQ(error_of(head + "0.1 1e999\n"), "m.at2:5: not a number: '1e999'");
  EXPECT_EQ(error_of(std::string(at2_header) + "NPTS= 4, DT= 0 SEC\n"),
            "m.at2:4: DT must be positive");
  EXPECT_EQ(error_of(std::string(at2_header) + "NPTS= 0, DT= .01 SEC\n"),
            "m.at2:4: NPTS must be at least 1");
  EXPECT_EQ(error_of(std::string(at2_header) + "NPTS= 99999999999, DT= .01 SEC\n"),
            "m.at2:4: NPTS = 99999999999 is more than the 10000000 samples a record may hold");
  EXPECT_THAT(error_of("just text\nand more\n"),
              ::testing::StartsWith("m.at2: no line with the number of samples"));
}

constexpr RecordFormat in_g{}, in_m_per_s2{RecordUnits::m_per_s2, std::nullopt},
    in_cm_per_s2{RecordUnits::cm_per_s2, std::nullopt};
RecordFormat at_interval(double dt, RecordUnits units = RecordUnits::g) {
  return {units, dt};
}

TEST_F(MotionRecordTest, ReadsEachLayoutInEachUnit) {
  struct Case {
    const char* why;
    std::string text;
    RecordFormat format;
    double dt;
  };
  // Every case holds 0.1, -0.2 and 0.05 g, written in its unit.
  const std::string at2_count = std::string(at2_header) + "NPTS= 3, DT= .01 SEC\n";
  const Case cases[] = {
      {"AT2 in g", at2_count + "0.1 -0.2 0.05\n", in_g, 0.01},
      {"AT2 in cm/s2", at2_count + "98.0665 -196.133 49.03325\n", in_cm_per_s2, 0.01},
      {"EXTERN.TH in m/s2", "3 0.005\n0.980665\n-1.96133\n0.4903325\n", in_m_per_s2, 0.005},
      {"a CSV table in g", "time_s,accel_g\n0,0.1\n0.02,-0.2\n0.04,0.05\n", in_g, 0.02},
      {"a table of blanks in cm/s2 from 5 s",
       "# time (s)  acceleration (cm/s2)\n5.00  98.0665\n5.01 -196.133\n5.02  49.03325\n",
       in_cm_per_s2, 0.01},
      {"a table in m/s2", "t a\n0.000 0.980665\n0.005 -1.96133\n0.010 0.4903325\n", in_m_per_s2,
       0.005},
      {"a column in g", "0.1\n-0.2\n0.05\n", at_interval(0.001), 0.001},
      {"a column in m/s2 after a header", "ACCELERATION (M/S2)\n0.980665\n-1.96133\n0.4903325\n",
       at_interval(0.02, RecordUnits::m_per_s2), 0.02},
  };
  for (const Case& c : cases) {
    const MotionRecord record = read(c.text, c.format);
    EXPECT_EQ(record.dt, c.dt) << c.why;
    ASSERT_EQ(record.acceleration_g.size(), 3u) << c.why;
    EXPECT_DOUBLE_EQ(record.acceleration_g[0], 0.1) << c.why;
    EXPECT_DOUBLE_EQ(record.acceleration_g[1], -0.2) << c.why;
    EXPECT_DOUBLE_EQ(record.acceleration_g[2], 0.05) << c.why;
  }
}

TEST_F(MotionRecordTest, BadTablesColumnsAndIntervalsNameTheLine) {
  struct Case {
    std::string text;
    RecordFormat format;
    const char* message;
  };
  const std::string at2 = std::string(at2_header) + "NPTS= 2, DT= .01 SEC\n0.1 0.2\n";
  const Case cases[] = {
      {"t,a\n0.00,0.1\n0.01,0.2\n0.02,0.3\n0.04,0.4\n0.05,0.5\n", in_g,
       "m.at2:5: the time 0.04 is off the table's uniform step of 0.01 s (0.03 expected)"},
      {"t,a\n0.00,0.1\n0.01,0.2\n0.01,0.3\n", in_g,
       "m.at2:4: the time 0.01 is not after the row before's: a table's times must increase"},
      {"t,a\n0,0.1\n", in_g,
       "m.at2:2: a table of time and acceleration needs two rows at least, to give its interval"},
      {"0 0.1\n0.01 0.2 0.3\n", in_g,
       "m.at2:2: a row of time and acceleration holds two numbers, not '0.01 0.2 0.3'"},
      {"0 0.1\n0.01 x\n", in_g, "m.at2:2: not a number: 'x'"},
      {"0 0.1\n0.0000001 0.2\n", in_g,
       "m.at2:2: the times' step, 1e-07 s, is outside the 1e-06 to 10 s a record's interval may "
       "be"},
      {"0 0.1\n0.01 2e6\n", in_cm_per_s2,
       "m.at2:2: the sample 2e6 is beyond the 1e+06 (in either sign) a record may hold"},
      {"0.1\n0.2\n", in_g,
       "m.at2:1: one sample a line and no interval: give it as dt (s) in its [[motion]]"},
      {"0.1\n0.2 0.3\n", at_interval(0.01),
       "m.at2:2: a file of one sample a line holds one number a line, not '0.2 0.3'"},
      {"0.1\n0.2\n", at_interval(20),
       "m.at2:1: dt = 20 s is outside the 1e-06 to 10 s a record's interval may be"},
      {at2, at_interval(0.01),
       "m.at2:4: dt does not apply: the file gives its own interval, DT = 0.01 s; dt is for a "
       "file of one sample a line"},
      {"2 0.005\n0.1\n0.2\n", at_interval(0.005),
       "m.at2:1: dt does not apply: the file gives its own interval, DT = 0.005 s; dt is for a "
       "file of one sample a line"},
      {"time,acc\n0 0.1\n0.01 0.2\n", at_interval(0.01),
       "m.at2:2: dt does not apply: the file's times give its interval; dt is for a file of one "
       "sample a line"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text, c.format), c.message) << c.text;
}

// Read as g, a record in cm/s2 or m/s2 would run at a hundred times its shaking.
TEST_F(MotionRecordTest, APeakAboveFiveGIsAUnitMistakeThatNamesItsLine) {
  struct Case {
    std::string text;
    RecordFormat format;
    const char* message;  // "" when it reads
  };
  const std::string at2_count = std::string(at2_header) + "NPTS= 4, DT= .01 SEC\n";
  const Case cases[] = {
      {at2_count + "12.5 40\n-98.1 98.1\n", in_g,
       "m.at2:6: its peak is 98.1 g read as g; a record in cm/s2 or m/s2 needs units = \"cm/s2\" "
       "or \"m/s2\" in its [[motion]]"},
      {"3 0.01\n9.8\n-981\n0.1\n", in_m_per_s2,
       "m.at2:3: its peak is 100 g read as m/s2; a record in cm/s2 needs units = \"cm/s2\" in its "
       "[[motion]]"},
      {"0 1\n0.01 -6000\n0.02 2\n", in_cm_per_s2,
       "m.at2:2: its peak is 6.12 g read as cm/s2, more than any motion recorded"},
      {"0.1\n5.01\n", at_interval(0.01),
       "m.at2:2: its peak is 5.01 g read as g; a record in cm/s2 or m/s2 needs units = \"cm/s2\" "
       "or \"m/s2\" in its [[motion]]"},
      {"0 0.1\n0.01 -1234.4\n", in_g,
       "m.at2:2: its peak is 1234 g read as g; a record in cm/s2 or m/s2 needs units = \"cm/s2\" "
       "or \"m/s2\" in its [[motion]]"},
      {at2_count + "0.1 -5\n5 0.2\n", in_g, ""},
      // The unit's own size limit holds as written: 1000 cm/s2 is 1.02 g.
      {"0 1000\n0.01 -500\n", in_cm_per_s2, ""},
      {"0 49.0\n0.01 -49.0\n", in_m_per_s2, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error_of(c.text, c.format), *c.message ? c.message : "no error") << c.text;
}

// The example's El Centro record as PEER wrote it, and as a table, a column and in cm/s2: the
// same interval and samples to the bit (in cm/s2 to the division's rounding).
TEST_F(MotionRecordTest, TheSameRecordInEveryLayoutReadsAlike) {
  const MotionRecord at2 = read_motion_record(EXAMPLE_FOLDER "/motions/IELC180.AT2");
  ASSERT_EQ(at2.acceleration_g.size(), 4000u);
  ASSERT_EQ(at2.dt, 0.01);
  std::string table = "time_s,accel_g\n", column = "accel_g\n", table_cm = "t,a\n";
  for (std::size_t i = 0; i < at2.acceleration_g.size(); ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "%.2f,%.17g\n", 0.01 * static_cast<double>(i),
                  at2.acceleration_g[i]);
    table += line;
    std::snprintf(line, sizeof line, "%.17g\n", at2.acceleration_g[i]);
    column += line;
    std::snprintf(line, sizeof line, "%.3f %.17g\n", 20 + 0.01 * static_cast<double>(i),
                  at2.acceleration_g[i] * 980.665);
    table_cm += line;
  }
  for (const auto& [text, format] :
       {std::pair{table, in_g}, std::pair{column, at_interval(0.01)}}) {
    const MotionRecord record = read(text, format);
    EXPECT_EQ(record.dt, at2.dt);
    EXPECT_EQ(record.acceleration_g, at2.acceleration_g);
  }
  const MotionRecord in_cm = read(table_cm, in_cm_per_s2);
  EXPECT_EQ(in_cm.dt, at2.dt);
  ASSERT_EQ(in_cm.acceleration_g.size(), at2.acceleration_g.size());
  for (std::size_t i = 0; i < at2.acceleration_g.size(); ++i)
    EXPECT_NEAR(in_cm.acceleration_g[i], at2.acceleration_g[i],
                4e-16 * std::abs(at2.acceleration_g[i]));
}

TEST_F(MotionRecordTest, AMissingFileIsAnInputError) {
  EXPECT_THAT(
      [&] { read_motion_record(folder_.path() / "absent.at2"); },
      ::testing::ThrowsMessage<InputError>(::testing::EndsWith("absent.at2: no such file")));
}

}  // namespace
}  // namespace eqlin
