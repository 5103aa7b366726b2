#pragma once

#include <cstdint>
#include <istream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "records/motion_text.h"

namespace records {

/// How many lines the reader searches for the count line when the layout is told by content.
inline constexpr int count_line_search = 10;

/// The layouts a record's file may have.
enum class FileLayout {
  at2,     // PEER AT2: header lines, the count line, the samples several to a line
  solver,  // the solver's EXTERN.TH: a first line "NPTS DT", then one sample a line
  table,   // rows of time and acceleration, after header lines of text
  column,  // one sample a line, after header lines of text, at an interval given beside it
};

/// Where the count line is, and the limits a program sets on what it reads.
struct RecordLayout {
  /// A PEER AT2 record with this many header lines, the last one the count line in the named or
  /// the trailing-words form; 0: told apart by content, as eqlin reads: a first line in the bare
  /// form is the solver's EXTERN.TH (then one sample a line, its first value), else the first
  /// count line in any form among the first count_line_search lines (a bare pair whose values
  /// do not parse is a header's text there, and skipped).
  int header_lines = 0;
  std::int64_t max_samples = std::numeric_limits<std::int64_t>::max();
  double min_dt = 0, max_dt = std::numeric_limits<double>::infinity();
  double max_abs_sample = std::numeric_limits<double>::infinity();
  bool keep_sample_lines = false;
  /// Told by content only (eqlin): a file that does not read as AT2 or EXTERN.TH is read again,
  /// from the start of the stream (which must seek), as a table or a column when its lines are
  /// those of one (read_record says how); one that reads is read as before.
  bool tables_and_columns = false;
  /// With tables_and_columns: the interval of a column, s. A file that gives its own interval
  /// (AT2, EXTERN.TH, a table) is refused with it, and a column without it.
  std::optional<double> given_dt;
};

/// Why a record was refused; the checks run in this order (a table's or a column's as its rows
/// are read, a table's step among its times' checks).
enum class Failure {
  none,
  header_cut,           // The file ends within its header lines.
  no_count_line,        // No count line where the layout expects one.
  bad_npts,             // A count line whose NPTS is not a whole number.
  bad_dt,               // A count line whose DT is not a finite number.
  npts_below_one,       // A record holds at least one sample.
  npts_beyond_limit,    // NPTS (a table's or column's count) passes the program's max_samples.
  dt_not_positive,      // Time moves forward (a column's given_dt too).
  dt_outside_limits,    // DT (a table's step, a column's given_dt) outside min_dt to max_dt.
  too_many_samples,     // An item after the NPTS-th sample.
  bad_sample,           // A sample (a table's time too) that is not a number.
  sample_beyond_limit,  // |sample| passes the program's max_abs_sample.
  too_few_samples,      // The file ends before NPTS samples.
  read_error,           // The stream failed.
};

/// Why a record was refused by what only tables_and_columns reads (Failure is then none); a
/// table's times are checked in this order, after its rows are read.
enum class LayoutFailure {
  none,
  dt_not_applicable,    // given_dt for a file that gives its own interval.
  no_interval,          // A column without given_dt.
  bad_row,              // A table's row of other than two numbers, a column's of other than one.
  single_row,           // A table of one row gives no interval.
  time_not_increasing,  // A table's time not above the row before's.
  time_not_uniform,     // A table's time off its uniform step (read_record says how far).
};

/// The failure's name in the shared table of cases (records/tests/cases.tsv).
const char* failure_name(Failure failure);
const char* failure_name(LayoutFailure failure);

/// What the reader gives: the record, or the failure with its line and the text at fault.
struct ReadResult {
  double dt = 0;                  // s
  std::vector<double> samples;    // as written, in the record's own unit
  std::vector<int> sample_lines;  // the line of each sample, with keep_sample_lines
  Failure failure = Failure::none;
  LayoutFailure layout_failure = LayoutFailure::none;
  /// The failing line: the count line for its failures, the sample's line for a sample's, the
  /// last sample's line (the count line without samples) for too_few_samples, the line after
  /// the last for header_cut; a table's or column's: the row at fault, its first row for
  /// dt_not_applicable, no_interval and a given_dt's failures, its second for its interval's
  /// dt_outside_limits; an AT2 or EXTERN.TH count line for dt_not_applicable.
  int line = 0;
  /// The NPTS, DT or sample text at fault; a table's row for bad_row, its time (shortest form)
  /// for its time's failures, its step for dt_outside_limits.
  std::string item;
  std::int64_t npts = 0;  // NPTS; a table's or column's samples so far
  CountForm form = CountForm::named;
  FileLayout layout = FileLayout::at2;
  int peak_line = 0;         // the line of the first sample of the largest size
  double expected_time = 0;  // time_not_uniform: where the uniform step puts the row, s (dt
                             // the step it was checked against)
  /// Whether the record was read: neither failure.
  explicit operator bool() const {
    return failure == Failure::none && layout_failure == LayoutFailure::none;
  }
};

/// Reads one record from `in` as `layout` says. With tables_and_columns, after a file that
/// reads as neither AT2 nor EXTERN.TH, its lines decide (blank lines and lines whose first item
/// starts with '#' skipped): none of the first count_line_search a count line in the named or
/// trailing-words form, the first line whose items are all numbers comes after at most
/// count_line_search - 1 lines of header text and holds
/// - two: a table of time and acceleration, unless that line is a bare count line ("NPTS DT",
///   NPTS at least 1) that the next such line, two numbers with a later time, does not follow;
/// - one: a column;
/// else the AT2 or EXTERN.TH failure stands. A table's record starts at its first row,
/// whatever its time. Its times must increase, and then step uniformly as far as their print
/// shows, u_k being the unit of the last digit time k is printed to:
/// - each step must lie within (u_k + u_k-1 + u_1 + u_0) / 2 of the first (the two steps'
///   rounding in print), so that a row left out or repeated is named at its own line (at the
///   second row when the first step is the odd one);
/// - the interval is the span over the rows less one, (t_last - t_first) / (n - 1), from the
///   printed decimals: exact, as an AT2's DT would be, when the times are printed exactly (a
///   difference of their doubles is not: 10.01 - 10.00 is 0.009999999999999787), and the
///   print's rounding shared out over the rows when they are not (a first difference would
///   carry all of it);
/// - each time must lie within (u_k + u_ends) / 2 of where the interval puts it, u_ends the
///   coarser of the end times' units (the most a correct print strays from the grid through
///   both ends): a step that drifts;
/// every tolerance at least 1e-6 of the step or 4 epsilon of the time (the arithmetic, and grids
/// summed in binary and printed in full), and at most half the step for a step and a quarter
/// for a time, so that a whole step left out or repeated is refused however coarse the print.
ReadResult read_record(std::istream& in, const RecordLayout& layout);

}  // namespace records
