/*
 * Checks leading_number and round_to_integer against tables of inputs and exact results, with
 * separate tests for values that must overflow. Each table row becomes a test of its own through a
 * parameterised fixture, and the PrintTo functions describe the row when it fails. The overflow
 * tests compare the whole message, which must end with the text or subject handed in.
 */
#include "period/text_to_number.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/run_time_error.h"

namespace rodeda {
namespace {

using platform::RunTimeError;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// The value is compared exactly, without a tolerance; this works because the reader and the
// compiler should both arrive at the nearest double.
struct LeadingNumberCase {
  const char* text;
  double value;
};

// Names each case by its text, control characters spelled out.
void PrintTo(const LeadingNumberCase& c, std::ostream* os) {
  *os << "text ";
  // Walks to the terminating zero, so a case text cannot contain a zero character.
  for (const char* p = c.text; *p != '\0'; ++p) {
    switch (*p) {
      case '\t':
        *os << "<tab>";
        break;
      case '\n':
        *os << "<lf>";
        break;
      case '\r':
        *os << "<cr>";
        break;
      case ' ':
        *os << '_';
        break;
      default:
        *os << *p;
    }
  }
  // Without this an empty text would leave nothing visible after the label.
  if (*c.text == '\0') *os << "<empty>";
}

class LeadingNumberTest : public ::testing::TestWithParam<LeadingNumberCase> {};

// The text is added in quotes to the failure message, since blanks at its ends matter here.
TEST_P(LeadingNumberTest, ReadsAsFarAsTheNumberGoes) {
  EXPECT_EQ(leading_number(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

// Skipping comes before parsing, so "1615 198th Street" turns into "1615198thStreet" and reads as
// 1615198, and "& H 1 0" becomes "&H10", which is 16. In "1ex" the letter has no digits after it,
// so the result is 1. "&HFFFF" fits in 16 bits and gives -1, while "&H10000" needs 32 and gives
// 65536.
INSTANTIATE_TEST_SUITE_P(
    Table, LeadingNumberTest,
    ::testing::Values(
        // No number at the start: 0.
        LeadingNumberCase{"", 0}, LeadingNumberCase{"abc", 0}, LeadingNumberCase{"   ", 0},
        LeadingNumberCase{"$5", 0}, LeadingNumberCase{"-", 0}, LeadingNumberCase{"+", 0},
        LeadingNumberCase{".", 0}, LeadingNumberCase{"-.", 0}, LeadingNumberCase{"e5", 0},
        LeadingNumberCase{"x10", 0},
        // Whole numbers, signs, and text after the number.
        LeadingNumberCase{"10", 10}, LeadingNumberCase{"0010", 10}, LeadingNumberCase{"+7", 7},
        LeadingNumberCase{"-3", -3}, LeadingNumberCase{"24 and 57", 24},
        LeadingNumberCase{"1,000", 1}, LeadingNumberCase{"3 sites", 3}, LeadingNumberCase{"--3", 0},
        LeadingNumberCase{"+-3", 0},
        // Blanks, tabs and line feeds are skipped anywhere, even between digits.
        LeadingNumberCase{"  10", 10}, LeadingNumberCase{"\t\n5", 5},
        LeadingNumberCase{" 2 45 7", 2457}, LeadingNumberCase{"- 4", -4},
        LeadingNumberCase{"1615 198th Street", 1615198},
        // A carriage return is not skipped: it ends the number.
        LeadingNumberCase{"1\r2", 1},
        // Decimal point: one, with digits on either side.
        LeadingNumberCase{"2.5", 2.5}, LeadingNumberCase{"2.5abc", 2.5},
        LeadingNumberCase{".5", 0.5}, LeadingNumberCase{"5.", 5}, LeadingNumberCase{"-.25", -0.25},
        LeadingNumberCase{"1.2.3", 1.2}, LeadingNumberCase{"2,5", 2},
        // Exponent: E or D, either case, an optional sign, and digits; without digits it is
        // not part of the number.
        LeadingNumberCase{"1e3", 1000}, LeadingNumberCase{"1E+3", 1000},
        LeadingNumberCase{"25e-1", 2.5}, LeadingNumberCase{"1.5D2", 150},
        LeadingNumberCase{"1d2", 100}, LeadingNumberCase{"1e", 1}, LeadingNumberCase{"1e+", 1},
        LeadingNumberCase{"1ex", 1}, LeadingNumberCase{"1 e 2", 100},
        // Below the double range the value is 0, not an error.
        LeadingNumberCase{"1e-400", 0},
        // Radix prefixes: 16 bits when the digits fit, else 32; "&" after them forces 32.
        LeadingNumberCase{"&H10", 16}, LeadingNumberCase{"&h1f", 31},
        LeadingNumberCase{"&HFFFF", -1}, LeadingNumberCase{"&HFFFF&", 65535},
        LeadingNumberCase{"&H8000", -32768}, LeadingNumberCase{"&H10000", 65536},
        LeadingNumberCase{"&HFFFFFFFF", -1}, LeadingNumberCase{"&O17", 15},
        LeadingNumberCase{"&o177777", -1}, LeadingNumberCase{"&H", 0}, LeadingNumberCase{"&HG", 0},
        LeadingNumberCase{"&O8", 0}, LeadingNumberCase{"&X1", 0}, LeadingNumberCase{"&", 0},
        LeadingNumberCase{"& H 1 0", 16}));

TEST(LeadingNumberOverflowTest, ANumberBeyondTheDoubleRangeIsAnOverflow) {
  // The first three become infinite as doubles, the third with an exponent too long for a 64-bit
  // integer. The last is one above 0xFFFFFFFF and fails in the radix branch instead. The message
  // must repeat the text as it was passed in.
  for (std::string text : {"1e309", "-2e308", "1e400000000000000000000", "&H100000000"}) {
    EXPECT_THAT([&] { leading_number(text); },
                ThrowsMessage<RunTimeError>(StrEq("Run-time error '6': Overflow: " + text)));
  }
}

// The expected result is an int, wide enough for every 16-bit value.
struct RoundCase {
  double value;
  int whole;
};

void PrintTo(const RoundCase& c, std::ostream* os) {
  *os << "value " << c.value;
}

class RoundToIntegerTest : public ::testing::TestWithParam<RoundCase> {};

// The subject "n" matters only for an overflow, which no row here causes.
TEST_P(RoundToIntegerTest, SendsHalvesToTheEvenNeighbour) {
  EXPECT_EQ(round_to_integer(GetParam().value, "n"), GetParam().whole) << GetParam().value;
}

// The limits apply after rounding: 32767.4 goes down to 32767, and -32768.5 goes to the even
// -32768, so both still fit. 2.4999999 and 2.5000001 show that only an exact half looks for the
// even neighbour.
INSTANTIATE_TEST_SUITE_P(Table, RoundToIntegerTest,
                         ::testing::Values(RoundCase{0, 0}, RoundCase{2.5, 2}, RoundCase{3.5, 4},
                                           RoundCase{0.5, 0}, RoundCase{1.5, 2},
                                           RoundCase{-2.5, -2}, RoundCase{-3.5, -4},
                                           RoundCase{2.4999999, 2}, RoundCase{2.5000001, 3},
                                           RoundCase{-0.4, 0}, RoundCase{32767, 32767},
                                           RoundCase{32767.4, 32767}, RoundCase{32766.5, 32766},
                                           RoundCase{-32768, -32768}, RoundCase{-32768.5, -32768}));

// 32767.5 is a half whose even neighbour is 32768, one too many, while -32768.6 rounds to -32769.
// The message names the subject, not the value, so it is the same for each value.
TEST(RoundToIntegerOverflowTest, OutsideTheSixteenBitRangeIsAnOverflow) {
  for (double value : {32768.0, 32767.5, -32769.0, -32768.6, 1e300, -1e300}) {
    EXPECT_THAT([&] { round_to_integer(value, "32768"); },
                ThrowsMessage<RunTimeError>(StrEq("Run-time error '6': Overflow: 32768")))
        << value;
  }
}

}  // namespace
}  // namespace rodeda
