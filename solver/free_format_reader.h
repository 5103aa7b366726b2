#pragma once

#include <source_location>

#include "solver/input_file.h"
#include "solver/run_time.h"

namespace tavro {

/// Reads records by the free-format rules. A record starts on a new line, takes its values in
/// order across as many lines as it needs and skips the rest of the line of its last value.
/// Values are separated by blanks, tabs, a comma or a line end; two commas with nothing between
/// give a null value (the variable keeps what it held); a slash ends the record (the remaining
/// variables keep theirs); r*v is r copies of v and r* r null values.
///
///   FreeFormatReader reader(TAVRO_INP);
///   reader.start_record();
///   reader.item(NL, where);
///   reader.finish_record(where);
///
/// A value that breaks its syntax, a repeat count of 0 and the end of the file inside a record
/// end the run with the input error report at `where`, naming the file.
class FreeFormatReader {
 public:
  explicit FreeFormatReader(InputFile& file) : file_(file) {}

  void start_record();
  void item(int& target, std::source_location where);
  void item(float& target, std::source_location where);
  void finish_record(std::source_location where);

 private:
  enum class Next { value, null, end_of_record };
  Next next(std::source_location where);
  void collect_token(std::source_location where);
  [[noreturn]] void fail_input(const RunTimeErrorKind& kind, std::source_location where);

  // A value longer than this cannot be a number of the solver's ranges written sensibly; it is
  // taken as an invalid value of its kind.
  static constexpr int token_capacity = 512;

  InputFile& file_;
  bool after_comma_ = true;     // a comma now gives a null value
  bool record_ended_ = false;   // a slash was read
  bool took_anything_ = false;  // the record has looked at the file
  int repeats_left_ = 0;
  bool repeat_is_null_ = false;
  char token_[token_capacity];
  int token_length_ = 0;
  bool token_too_long_ = false;
  const char* value_ = token_;  // the value text of the last value: the token, or after r*
  int value_length_ = 0;
};

/// Reads one record of the given items: READ(reader, where, NL) or with several items.
template <class... Items>
void READ(FreeFormatReader& reader, std::source_location where, Items&... items) {
  reader.start_record();
  (reader.item(items, where), ...);
  reader.finish_record(where);
}

}  // namespace tavro
