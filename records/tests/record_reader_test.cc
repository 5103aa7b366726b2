#include "records/record_reader.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/gravity.h"
#include "records/motion_text.h"

namespace records {
namespace {

std::string unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
  }
  return out;
}

struct Case {
  std::string header_lines, text, result, why;
};

std::vector<Case> cases() {
  std::ifstream in(RECORD_CASES);
  std::vector<Case> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string> columns;
    std::istringstream split(line);
    for (std::string column; std::getline(split, column, '\t');) columns.push_back(column);
    EXPECT_EQ(columns.size(), 4u) << line;
    if (columns.size() == 4) rows.push_back({columns[0], columns[1], columns[2], columns[3]});
  }
  return rows;
}

// The reader's answer in the table's words: "ok DT SAMPLE..." or "FAILURE LINE".
std::string answer(const ReadResult& result) {
  if (!result) {
    std::string text = failure_name(result.failure);
    text += ' ';
    text += std::to_string(result.line);
    return text;
  }
  std::string text = "ok";
  for (double value : result.samples) {
    text += ' ';
    text += std::to_string(value);
  }
  return text;
}

std::string expected(const std::string& result) {
  std::istringstream words(result);
  std::string first;
  words >> first;
  if (first != "ok") return result;
  std::string text = "ok", dt;
  words >> dt;
  for (double value = 0; words >> value;) {
    text += ' ';
    text += std::to_string(value);
  }
  return text;
}

TEST(RecordCases, TheSharedTableReadsAsItSays) {
  const auto rows = cases();
  ASSERT_GT(rows.size(), 20u);
  for (const Case& c : rows) {
    RecordLayout layout;
    layout.header_lines = c.header_lines == "content" ? 0 : std::stoi(c.header_lines);
    std::istringstream in(unescaped(c.text));
    const ReadResult result = read_record(in, layout);
    EXPECT_EQ(answer(result), expected(c.result)) << c.why << ": " << c.text;
    if (result && c.result.starts_with("ok ")) {
      std::istringstream words(c.result.substr(3));
      double dt = 0;
      words >> dt;
      EXPECT_EQ(result.dt, dt) << c.why;
    }
  }
}

TEST(RecordReader, AppliesTheProgramsLimitsInOrder) {
  struct LimitCase {
    const char* text;
    Failure failure;
    int line;
    const char* item;
  };
  RecordLayout layout;
  layout.header_lines = 1;
  layout.max_samples = 3;
  layout.min_dt = 0.001;
  layout.max_dt = 1;
  layout.max_abs_sample = 10;
  for (const LimitCase& c : {
           LimitCase{"NPTS= 4, DT= 0.01\n", Failure::npts_beyond_limit, 1, "4"},
           LimitCase{"NPTS= 3, DT= 2\n", Failure::dt_outside_limits, 1, "2"},
           LimitCase{"NPTS= 3, DT= 1e-4\n", Failure::dt_outside_limits, 1, "1e-4"},
           LimitCase{"NPTS= 3, DT= 0.01\n1\n-11 x\n", Failure::sample_beyond_limit, 3, "-11"},
           // An extra item is one too many whatever it holds.
           LimitCase{"NPTS= 2, DT= 0.01\n1 2 x\n", Failure::too_many_samples, 2, "x"},
           LimitCase{"NPTS= 3, DT= 0.01\n1 2 3\n", Failure::none, 0, ""},
       }) {
    std::istringstream in(c.text);
    const ReadResult result = read_record(in, layout);
    EXPECT_EQ(failure_name(result.failure), std::string(failure_name(c.failure))) << c.text;
    EXPECT_EQ(result.line, c.line) << c.text;
    EXPECT_EQ(result.item, c.item) << c.text;
  }
}

TEST(RecordReader, KeepsTheLineOfEachSampleWhenAsked) {
  RecordLayout layout;
  layout.header_lines = 2;
  layout.keep_sample_lines = true;
  std::istringstream in("h\n3 0.1 NPTS, DT\n1.5\n\n-2 3E1\n");
  const ReadResult result = read_record(in, layout);
  ASSERT_TRUE(result);
  EXPECT_EQ(result.samples, (std::vector<double>{1.5, -2, 30}));
  EXPECT_EQ(result.sample_lines, (std::vector<int>{3, 5, 5}));
  EXPECT_EQ(result.form, CountForm::trailing_words);
}

TEST(MotionText, NumbersAndCounts) {
  EXPECT_EQ(parse_number("-.6403182E-02"), -0.006403182);
  EXPECT_EQ(parse_number("2D-1"), 0.2);
  EXPECT_EQ(parse_number("+3."), 3.0);
  for (const char* text : {"", "-", "+-1", "0.1x", "nan", "-inf", "1e999", "0x10", "E5", "D5"})
    EXPECT_EQ(parse_number(text), std::nullopt) << text;
  EXPECT_EQ(parse_count("+4"), 4);
  EXPECT_EQ(parse_count("-3"), -3);
  EXPECT_EQ(parse_count("4.0"), std::nullopt);
  EXPECT_EQ(parse_count("99999999999999999999"), std::nullopt);
}

TEST(Gravity, IsTheStandardValue) {
  // The value of the 3rd CGPM (1901), exact by definition; eqlin, DULM and the example use it.
  EXPECT_EQ(standard_gravity, 9.80665);
}

}  // namespace
}  // namespace records
