#include "batch/cell_text.h"

#include <gtest/gtest.h>

namespace darnivo {
namespace {

using platform::CellError;
using platform::CellValue;

TEST(CellTextTest, Numbers) {
  struct Case {
    double value;
    const char* text;
  };
  for (const Case& c : {
           Case{3, "3"},
           Case{12000, "12000"},
           Case{-7, "-7"},
           Case{0, "0"},
           Case{-0.0, "0"},  // no sign on zero
           Case{2.5, "2.5"},
           Case{0.05, "0.05"},
           Case{1.0 / 3.0, "0.333333333333333"},  // 15 significant digits
           Case{2.0 / 3.0, "0.666666666666667"},  // rounded, not cut
           Case{-1.0 / 3.0, "-0.333333333333333"},
           Case{0.1 + 0.2, "0.3"},  // the 17th digit of the double does not show
           Case{1234.5678, "1234.5678"},
           Case{999999999999999, "999999999999999"},  // the largest whole number of 15 digits
           Case{1e15, "1E+15"},
           Case{1e20, "1E+20"},
           Case{-2.5e20, "-2.5E+20"},
           Case{123456.7890123456, "123456.789012346"},
           Case{999999999999999.9, "1E+15"},  // rounding carries into the exponent
           Case{0.00001, "0.00001"},
           Case{0.0000123, "0.0000123"},
           Case{0.000001, "1E-06"},
           Case{1e-10, "1E-10"},
           Case{1.5e-7, "1.5E-07"},
           Case{3.4e38, "3.4E+38"},
           Case{1e300, "1E+300"},
       }) {
    EXPECT_EQ(number_text(c.value), c.text) << c.text;
  }
}

TEST(CellTextTest, OtherCells) {
  EXPECT_EQ(cell_text(CellValue(std::string("a text, kept as it is "))), "a text, kept as it is ");
  EXPECT_EQ(cell_text(CellValue()), "");
  EXPECT_EQ(cell_text(CellValue(true)), "True");
  EXPECT_EQ(cell_text(CellValue(false)), "False");
  EXPECT_EQ(cell_text(CellValue(CellError{"#DIV/0!"})), std::nullopt);
  EXPECT_EQ(cell_text(CellValue(std::numeric_limits<double>::infinity())), std::nullopt);
}

TEST(CellTextTest, SingleByteText) {
  struct Case {
    const char* utf8;
    const char* single_byte;
  };
  for (const Case& c : {
           Case{"plain \t text", "plain \t text"},
           Case{"\u00e9 \u00dc \u20ac", "\xe9 \xdc ?"},  // beyond Latin-1: the euro sign
           Case{"\u4e2d\u6587", "??"},                   // one mark a character, not a byte
           Case{"\U0001F600.", "?."},                    // four bytes
           Case{"\xff\xc3", "??"},                       // no UTF-8, and a sequence cut short
           Case{"\xc3(", "?("},
       }) {
    EXPECT_EQ(single_byte_text(c.utf8), c.single_byte) << c.utf8;
  }
}

}  // namespace
}  // namespace darnivo
