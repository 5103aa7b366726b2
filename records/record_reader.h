#pragma once

#include <cstdint>
#include <istream>
#include <limits>
#include <string>
#include <vector>

#include "records/motion_text.h"

namespace records {

/// How many lines the reader searches for the count line when the layout is told by content.
inline constexpr int count_line_search = 10;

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
};

/// Why a record was refused; the checks run in this order.
enum class Failure {
  none,
  header_cut,           // The file ends within its header lines.
  no_count_line,        // No count line where the layout expects one.
  bad_npts,             // A count line whose NPTS is not a whole number.
  bad_dt,               // A count line whose DT is not a finite number.
  npts_below_one,       // A record holds at least one sample.
  npts_beyond_limit,    // NPTS passes the program's max_samples.
  dt_not_positive,      // Time moves forward.
  dt_outside_limits,    // DT outside the program's min_dt to max_dt.
  too_many_samples,     // An item after the NPTS-th sample.
  bad_sample,           // A sample that is not a number.
  sample_beyond_limit,  // |sample| passes the program's max_abs_sample.
  too_few_samples,      // The file ends before NPTS samples.
  read_error,           // The stream failed.
};

/// The failure's name in the shared table of cases (records/tests/cases.tsv).
const char* failure_name(Failure failure);

/// What the reader gives: the record, or the failure with its line and the text at fault.
struct ReadResult {
  double dt = 0;                  // s
  std::vector<double> samples;    // as written, in the record's own unit
  std::vector<int> sample_lines;  // the line of each sample, with keep_sample_lines
  Failure failure = Failure::none;
  /// The failing line: the count line for its failures, the sample's line for a sample's, the
  /// last sample's line (the count line without samples) for too_few_samples, the line after
  /// the last for header_cut.
  int line = 0;
  std::string item;  // the NPTS, DT or sample text at fault
  std::int64_t npts = 0;
  CountForm form = CountForm::named;
  explicit operator bool() const { return failure == Failure::none; }
};

/// Reads one record from `in` as `layout` says.
ReadResult read_record(std::istream& in, const RecordLayout& layout);

}  // namespace records
