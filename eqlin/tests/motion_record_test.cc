#include "eqlin/motion_record.h"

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
  MotionRecord read(const std::string& text) {
    write_file(folder_.path() / "m.at2", text);
    return read_motion_record(folder_.path() / "m.at2");
  }
  std::string error_of(const std::string& text) {
    try {
      read(text);
    } catch (const InputError& e) {
      std::string message = e.what();
      return message.substr(message.rfind('/') + 1);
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

TEST_F(MotionRecordTest, AMissingFileIsAnInputError) {
  EXPECT_THAT(
      [&] { read_motion_record(folder_.path() / "absent.at2"); },
      ::testing::ThrowsMessage<InputError>(::testing::EndsWith("absent.at2: no such file")));
}

}  // namespace
}  // namespace eqlin
