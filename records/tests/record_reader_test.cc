#include "records/record_reader.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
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
    std::string text = result.layout_failure != LayoutFailure::none
                           ? failure_name(result.layout_failure)
                           : failure_name(result.failure);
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

// The layout of a row: told by content as eqlin reads, tables and columns too.
RecordLayout layout_of(const Case& c) {
  RecordLayout layout;
  layout.header_lines = c.header_lines == "content" ? 0 : std::stoi(c.header_lines);
  layout.tables_and_columns = c.header_lines == "content";
  return layout;
}

TEST(RecordCases, TheSharedTableReadsAsItSays) {
  const auto rows = cases();
  ASSERT_GT(rows.size(), 20u);
  for (const Case& c : rows) {
    const RecordLayout layout = layout_of(c);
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

// Tables and columns are read only where AT2 and EXTERN.TH fail: every row that reads without
// them reads to the same bits with them, and every row that fails without them and is no table
// or column fails alike.
TEST(RecordCases, TablesAndColumnsLeaveWhatReadsAsBefore) {
  int read = 0;
  for (const Case& c : cases()) {
    if (c.header_lines != "content") continue;
    std::istringstream before_in(unescaped(c.text)), after_in(unescaped(c.text));
    const ReadResult before = read_record(before_in, RecordLayout{});
    const ReadResult after = read_record(after_in, layout_of(c));
    if (after.layout == FileLayout::table || after.layout == FileLayout::column) {
      EXPECT_FALSE(before) << c.why;
      continue;
    }
    ++read;
    EXPECT_EQ(answer(after), answer(before)) << c.why;
    EXPECT_EQ(after.dt, before.dt) << c.why;
    EXPECT_EQ(after.samples, before.samples) << c.why;
    EXPECT_EQ(after.layout, before.layout) << c.why;
  }
  EXPECT_GT(read, 8);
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

// What an interval given beside the file does, and the program's limits on tables and columns.
TEST(RecordReader, AGivenIntervalIsAColumnsAloneAndTheLimitsHoldForTablesAndColumns) {
  struct GivenCase {
    const char* text;
    std::optional<double> given_dt;
    const char* answer;  // as the shared table writes it
    double dt;
    FileLayout layout;
  };
  const auto at2 = FileLayout::at2, solver = FileLayout::solver, table = FileLayout::table,
             column = FileLayout::column;
  for (const GivenCase& c : {
           GivenCase{"0.1\n-0.2\n0.3\n", 0.02, "ok 0.02 0.1 -0.2 0.3", 0.02, column},
           GivenCase{"ACC (G)\n# dt 0.005\n0.1\n\n-2E-1\r\n", 0.005, "ok 0.005 0.1 -0.2", 0.005,
                     column},
           GivenCase{"0.1\n0.2 0.3\n", 0.02, "bad_row 2", 0.02, column},
           GivenCase{"0.1\n0.2\nx\n", 0.02, "bad_sample 3", 0.02, column},
           GivenCase{"0.1\n11\n", 0.02, "sample_beyond_limit 2", 0.02, column},
           GivenCase{"0.1\n0.2\n0.3\n0.4\n", 0.02, "npts_beyond_limit 4", 0.02, column},
           GivenCase{"0.1\n", 0.0, "dt_not_positive 1", 0, column},
           GivenCase{"0.1\n", 2.0, "dt_outside_limits 1", 2, column},
           GivenCase{"H\nNPTS= 2, DT= 0.01\n0.1 0.2\n", 0.01, "dt_not_applicable 2", 0.01, at2},
           GivenCase{"2 0.01\n0.1\n0.2\n", 0.01, "dt_not_applicable 1", 0.01, solver},
           GivenCase{"t,a\n0 0.1\n0.01 0.2\n", 0.01, "dt_not_applicable 2", 0, table},
           GivenCase{"0 0.1\n0.01 11\n", std::nullopt, "sample_beyond_limit 2", 0, table},
           GivenCase{"0 1\n1 2\n2 3\n3 4\n", std::nullopt, "npts_beyond_limit 4", 0, table},
           GivenCase{"0 1\n2 2\n", std::nullopt, "dt_outside_limits 2", 2, table},
           GivenCase{"0 1\n0.0001 2\n", std::nullopt, "dt_outside_limits 2", 1e-4, table},
       }) {
    RecordLayout layout;
    layout.tables_and_columns = true;
    layout.given_dt = c.given_dt;
    layout.max_samples = 3;
    layout.min_dt = 0.001;
    layout.max_dt = 1;
    layout.max_abs_sample = 10;
    std::istringstream in(c.text);
    const ReadResult result = read_record(in, layout);
    EXPECT_EQ(answer(result), expected(c.answer)) << c.text;
    EXPECT_EQ(result.dt, c.dt) << c.text;
    EXPECT_EQ(result.layout, c.layout) << c.text;
  }
}

// A table written as programs write one: `rows` times from `start` at `step`, each printed with
// `time_form`, the sample the row's number; `change(k, t)` may move row k's time.
std::string table_text(int rows, double start, double step, const char* time_form,
                       double (*change)(int, double) = nullptr) {
  std::string text = "time_s,accel_g\n";
  for (int k = 0; k < rows; ++k) {
    double t = start + k * step;
    if (change) t = change(k, t);
    char line[64];
    std::snprintf(line, sizeof line, time_form, t);
    text += line;
    text += ',';
    text += std::to_string(k % 7);
    text += '\n';
  }
  return text;
}

TEST(RecordReader, ATablesStepIsUniformToThePrecisionItsTimesArePrintedTo) {
  struct StepCase {
    const char* why;
    std::string text;
    const char* answer;  // "ok" or "FAILURE LINE"
    double dt;           // for "ok": exactly, unless `near`
    bool near = false;   // within 1e-12 of dt, the sum's own drift
  };
  // Row k sits on line k + 2, after the header.
  const StepCase cases[] = {
      {"an exact decimal step, the interval exactly the printed one (the doubles' span over "
       "4000 is not)",
       table_text(4001, 0, 0.005, "%.3f"), "ok", 0.005},
      {"a start other than 0: 12.34 + k 0.01 exactly (the doubles' span over 3999 is not)",
       table_text(4000, 12.34, 0.01, "%.2f"), "ok", 0.01},
      {"1/256 s printed to 4 decimals: each time rounded, the interval the span's",
       table_text(257, 0, 1.0 / 256, "%.4f"), "ok", 1.0 / 256},
      {"1/256 s in %g's 6 digits: the precision changes with the time",
       table_text(4097, 0, 1.0 / 256, "%g"), "ok", 1.0 / 256},
      {"a step summed in binary and printed in full",
       table_text(4001, 0, 0, "%.17g",
                  [](int k, double) {
                    double t = 0;
                    for (int i = 0; i < k; ++i) t += 0.01;
                    return t;
                  }),
       "ok", 0.01, true},
      {"a row left out in the middle: its own line",
       table_text(4001, 0, 0.01, "%.2f", [](int k, double t) { return k >= 2000 ? t + 0.01 : t; }),
       "time_not_uniform 2002", 0},
      {"a time printed a whole step early",
       table_text(100, 0, 0.01, "%.2f", [](int k, double t) { return k == 50 ? t - 0.01 : t; }),
       "time_not_increasing 52", 0},
      {"a time a third of a step off, printed finely",
       table_text(100, 0, 0.01, "%.6f", [](int k, double t) { return k == 30 ? t + 0.01 / 3 : t; }),
       "time_not_uniform 32", 0},
      {"a step 6e-9 s shorter after row 200, within 1e-6 of the step from one step to the next, "
       "but adding up: the first time 1e-6 of the step off the grid",
       table_text(400, 0, 0, "%.9f",
                  [](int k, double) {
                    const double before = 0.01 + 3e-9, after = 0.01 - 3e-9;
                    return k <= 200 ? before * k : before * 200 + after * (k - 200);
                  }),
       "time_not_uniform 6", 0},
  };
  for (const StepCase& c : cases) {
    RecordLayout layout;
    layout.tables_and_columns = true;
    std::istringstream in(c.text);
    const ReadResult result = read_record(in, layout);
    EXPECT_EQ(result.layout, FileLayout::table) << c.why;
    if (std::string(c.answer) == "ok") {
      EXPECT_TRUE(result) << c.why << ": " << answer(result) << " " << result.item;
      if (c.near)
        EXPECT_NEAR(result.dt, c.dt, 1e-12 * c.dt) << c.why;
      else
        EXPECT_EQ(result.dt, c.dt) << c.why;
    } else {
      EXPECT_EQ(answer(result), c.answer) << c.why << ": " << result.item;
    }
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
  struct DecimalCase {
    const char* text;
    std::int64_t digits;
    int exponent;
  };
  for (const DecimalCase& c :
       {DecimalCase{"-0.0350", -350, -4}, DecimalCase{"1.5E-02", 15, -3}, DecimalCase{"+3.", 3, 0},
        DecimalCase{"2D-1", 2, -1}, DecimalCase{"0", 0, 0}, DecimalCase{"40", 40, 0},
        DecimalCase{"00012345678901234567.8", 123456789012345678, -1}}) {
    const Decimal decimal = parse_decimal(c.text).value_or(Decimal{-1, -1});
    EXPECT_EQ(decimal.digits, c.digits) << c.text;
    EXPECT_EQ(decimal.exponent, c.exponent) << c.text;
  }
  // Beyond 18 digits, or not a number.
  for (const char* text : {"1234567890123456789", "0.1x", "nan", ""})
    EXPECT_EQ(parse_decimal(text), std::nullopt) << text;
}

TEST(Gravity, IsTheStandardValue) {
  // The value of the 3rd CGPM (1901), exact by definition; eqlin, DULM and the example use it.
  EXPECT_EQ(standard_gravity, 9.80665);
}

}  // namespace
}  // namespace records
