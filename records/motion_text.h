#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace records {

/// A stream's lines, counted from 1.
class NumberedLines {
 public:
  explicit NumberedLines(std::istream& in) : in_(in) {}
  bool next(std::string& line) {
    if (!std::getline(in_, line)) return false;
    ++number_;
    return true;
  }
  int number() const { return number_; }
  bool bad() const { return in_.bad(); }

 private:
  std::istream& in_;
  int number_ = 0;
};

/// The items of a record's line, separated by blanks, tabs, CRs and commas.
std::vector<std::string_view> split_items(std::string_view line);

/// A sample or an interval as data files write them ("2", "-.5", "1.0E-02", "+3.", the Fortran
/// "2D-1"), finite, the whole text consumed; nothing otherwise ("nan", "inf", "0x10", "E5").
std::optional<double> parse_number(std::string_view text);

/// A whole number in decimal with an optional sign, within 64 bits; nothing otherwise.
std::optional<std::int64_t> parse_count(std::string_view text);

/// A number exactly as written: digits × 10^exponent ("-0.0350" is -350 × 10^-4, "1.5E-02" is
/// 15 × 10^-3), the written zeros kept, for what the digits themselves say: a table's interval
/// from its printed times and the precision they are printed to.
struct Decimal {
  std::int64_t digits = 0;
  int exponent = 0;
};

/// `text` as a Decimal when parse_number reads it and its digits fit in 18; nothing otherwise.
std::optional<Decimal> parse_decimal(std::string_view text);

/// The forms of the line that gives the number of samples and the interval.
enum class CountForm {
  named,           // "NPTS=  4000, DT= .01000 SEC": '=' after each word, commas and SEC optional
  trailing_words,  // "4000   0.0100   NPTS, DT"
  bare,            // "4000 0.01": the solver's EXTERN.TH, or any two items of a header's text
};

/// A count line's two values as written, not yet parsed.
struct CountLine {
  std::string_view npts, dt;
  CountForm form;
};

/// The count line that `line` is, in one of the three forms, or nothing.
std::optional<CountLine> parse_count_line(std::string_view line);

}  // namespace records
