#include "solver/free_format_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "solver/free_format_scanner.h"
#include "solver/tests/solver_test_support.h"

namespace tavro {
namespace {

using testing::InTempFolder;
using testing::write_file;

// Reads `layout` from `text` as TAVRO.INP: one record per '|'-separated group, 'i' an integer
// item, 'r' a real one, each starting at -9 so that a null value shows. Gives the values in the
// same grouping, reals with 9 significant digits.
std::string read_records(const std::string& text, const std::string& layout) {
  InTempFolder folder;
  write_file(folder.path() / "Tavro.inp", text);
  InputFile file("TAVRO.INP");
  file.open();
  FreeFormatReader reader(file);
  std::string result;
  std::size_t start = 0;
  for (;;) {
    std::size_t bar = layout.find('|', start);
    std::string record = layout.substr(start, bar == std::string::npos ? bar : bar - start);
    reader.start_record();
    std::string values;
    for (char kind : record) {
      char text_value[32];
      if (kind == 'i') {
        int value = -9;
        reader.item(value, std::source_location::current());
        std::snprintf(text_value, sizeof text_value, "%d", value);
      } else {
        float value = -9.0F;
        reader.item(value, std::source_location::current());
        std::snprintf(text_value, sizeof text_value, "%.9g", static_cast<double>(value));
      }
      if (!values.empty()) values += ' ';
      values += text_value;
    }
    reader.finish_record(std::source_location::current());
    result += values;
    if (bar == std::string::npos) break;
    result += '|';
    start = bar + 1;
  }
  return result;
}

struct ReaderCase {
  const char* why;
  const char* text;
  const char* layout;
  const char* expected;
};

TEST(FreeFormatReader, ReadsEveryFormOfTheRules) {
  const ReaderCase cases[] = {
      {"tab-led cells as the driver writes them, empty cells give no value",
       "\t5\t\t2.5\t\t\t3\t4\r\n", "irri", "5 2.5 3 4"},
      {"the same numbers separated by single blanks", "5 2.5 3 4\n", "irri", "5 2.5 3 4"},
      {"commas, and blanks beside a comma belong to it", "1,2 , 3\n", "iii", "1 2 3"},
      {"two commas give a null value", "1,,3\n", "iii", "1 -9 3"},
      {"blanks between two commas still give a null value", "1, \t ,3\n", "iii", "1 -9 3"},
      {"a comma first in the record gives a null value", ",2,3\n", "iii", "-9 2 3"},
      {"a slash ends the record and the rest of its line", "1 2 / 5\n7\n", "iii|i", "1 2 -9|7"},
      {"a slash first leaves every variable as it was", "/ 1 2\n3\n", "ii|i", "-9 -9|3"},
      {"r*v is r copies", "3*2.5\n", "rrr", "2.5 2.5 2.5"},
      {"r* is r null values", "2* 7\n", "iii", "-9 -9 7"},
      {"r* before a comma", "2*,5\n", "iii", "-9 -9 5"},
      {"copies beyond the record are dropped with its line", "5*1\n2\n", "ii|i", "1 1|2"},
      {"a record continues on later lines, skipping empty ones", "1 2\n\n  \n3\n4\n", "iii|i",
       "1 2 3|4"},
      {"values after the last one of a record are ignored", "1 2 3 4\n5\n", "iii|i", "1 2 3|5"},
      {"a record with no values still consumes a line", "5\nanything 2.0 x\n7\n", "i||i", "5||7"},
      {"E, e, D and d exponents, signs, points", "1.5D2 -2d-1 3E+1 .5e0 5. +.25\n", "rrrrrr",
       "150 -0.200000003 30 0.5 5 0.25"},
      {"an integer is a valid real", "200\n", "r", "200"},
      {"a decimal comma is two values", "0,05\n", "rr", "0 5"},
      {"CR LF line ends", "1\r\n2\r\n", "i|i", "1|2"},
      {"signed integers and the 32-bit extremes", "+7 -7 -2147483648 2147483647\n", "iiii",
       "7 -7 -2147483648 2147483647"},
      {"a last line without a line end", "1 2", "ii", "1 2"},
      {"a time and a value on a line: the first value", "0.00 0.013\n", "r", "0"},
      {"below the smallest denormal rounds to zero of its sign", "1e-50 -1e-50 0e999999\n", "rrr",
       "0 -0 0"},
      {"a magnitude that rounds down to the largest float is in range", "3.40282356e38\n", "r",
       "3.40282347e+38"},
      {"leading zeros of an integer", "0000000000000012\n", "i", "12"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_records(c.text, c.layout), c.expected) << c.why;
  }
}

TEST(FreeFormatReader, RoundsRealsStraightToSinglePrecision) {
  // Just above the midpoint of 1 and the next float: rounded through double this becomes the
  // midpoint itself and then 1 by ties-to-even; rounded once it is the float above 1.
  InTempFolder folder;
  float value = 0.0F;
  const char text[] = "1.0000000596046447753906251";
  ASSERT_TRUE(scan_real(text, text + sizeof text - 1, value));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(value), 0x3F800001U);
}

struct ScanCase {
  const char* text;
  ScanError expected;
};

TEST(FreeFormatScanner, RefusesWhatBreaksTheSyntax) {
  const ScanCase integers[] = {
      {"2.0", ScanError::invalid_integer},
      {"2e1", ScanError::invalid_integer},
      {"+", ScanError::invalid_integer},
      {"1-", ScanError::invalid_integer},
      {"+-5", ScanError::invalid_integer},
      {"x", ScanError::invalid_integer},
      {"2147483648", ScanError::integer_out_of_range},
      {"-2147483649", ScanError::integer_out_of_range},
      {"99999999999999999999", ScanError::integer_out_of_range},
  };
  for (const auto& c : integers) {
    int value = 0;
    std::string text = c.text;
    EXPECT_EQ(scan_integer(text.data(), text.data() + text.size(), value).error, c.expected)
        << c.text;
  }
  const ScanCase reals[] = {
      {".", ScanError::invalid_real},
      {"1.2.3", ScanError::invalid_real},
      {"1E", ScanError::invalid_real},
      {"1E+", ScanError::invalid_real},
      {"1+5", ScanError::invalid_real},
      {"inf", ScanError::invalid_real},
      {"nan", ScanError::invalid_real},
      {"0x1p3", ScanError::invalid_real},
      {"1,5", ScanError::invalid_real},
      {"E5", ScanError::invalid_real},
      {"1e39", ScanError::real_out_of_range},
      {"-3.4028236e38", ScanError::real_out_of_range},
      {"1e999999999999", ScanError::real_out_of_range},
      {"0.0000000000000000000000000000000000000000000001e85", ScanError::real_out_of_range},
  };
  for (const auto& c : reals) {
    float value = 0.0F;
    std::string text = c.text;
    EXPECT_EQ(scan_real(text.data(), text.data() + text.size(), value).error, c.expected) << c.text;
  }
}

}  // namespace
}  // namespace tavro
