#include "solver/free_format_reader.h"

#include "solver/free_format_scanner.h"
#include "solver/run_time.h"
#include "solver/statement.h"

namespace tavro {
namespace {

bool is_blank(int c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool ends_token(int c) {
  return is_blank(c) || c == ',' || c == '/' || c == InputFile::end;
}

const RunTimeErrorKind& kind_of(ScanError error) {
  switch (error) {
    case ScanError::invalid_integer:
      return errors::invalid_integer;
    case ScanError::integer_out_of_range:
      return errors::integer_out_of_range;
    case ScanError::invalid_real:
      return errors::invalid_real;
    default:
      return errors::real_out_of_range;
  }
}

}  // namespace

void FreeFormatReader::fail_input(const RunTimeErrorKind& kind, std::source_location where) {
  fail(kind, Statement("READ", file_.name()).text(), where);
}

void FreeFormatReader::start_record() {
  after_comma_ = true;
  record_ended_ = false;
  took_anything_ = false;
  repeats_left_ = 0;
}

void FreeFormatReader::collect_token(std::source_location where) {
  token_length_ = 0;
  token_too_long_ = false;
  while (!ends_token(file_.peek(where))) {
    int c = file_.get(where);
    if (token_length_ < token_capacity) {
      token_[token_length_++] = static_cast<char>(c);
    } else {
      token_too_long_ = true;
    }
  }
}

FreeFormatReader::Next FreeFormatReader::next(std::source_location where) {
  if (record_ended_) return Next::end_of_record;
  took_anything_ = true;
  if (repeats_left_ > 0) {
    --repeats_left_;
    return repeat_is_null_ ? Next::null : Next::value;
  }
  for (;;) {
    int c = file_.peek(where);
    if (c == InputFile::end) fail_input(errors::end_of_file, where);
    if (is_blank(c)) {
      file_.get(where);
      continue;
    }
    if (c == ',') {
      file_.get(where);
      if (after_comma_) return Next::null;
      after_comma_ = true;
      continue;
    }
    if (c == '/') {
      file_.get(where);
      record_ended_ = true;
      return Next::end_of_record;
    }
    break;
  }
  collect_token(where);
  after_comma_ = false;
  value_ = token_;
  value_length_ = token_length_;
  // r*v and r*: r is digits alone.
  int star = 0;
  while (star < token_length_ && token_[star] >= '0' && token_[star] <= '9') ++star;
  if (star > 0 && star < token_length_ && token_[star] == '*') {
    int count = 0;
    if (!scan_integer(token_, token_ + star, count) || count < 1) {
      fail_input(errors::invalid_repeat, where);
    }
    value_ = token_ + star + 1;
    value_length_ = token_length_ - star - 1;
    repeat_is_null_ = value_length_ == 0 && !token_too_long_;
    repeats_left_ = count - 1;
    return repeat_is_null_ ? Next::null : Next::value;
  }
  return Next::value;
}

void FreeFormatReader::item(int& target, std::source_location where) {
  if (next(where) != Next::value) return;
  int value = 0;
  ScanResult result = scan_integer(value_, value_ + value_length_, value);
  if (token_too_long_) result.error = ScanError::invalid_integer;
  if (!result) fail_input(kind_of(result.error), where);
  target = value;
}

void FreeFormatReader::item(float& target, std::source_location where) {
  if (next(where) != Next::value) return;
  float value = 0.0F;
  ScanResult result = scan_real(value_, value_ + value_length_, value);
  if (token_too_long_) result.error = ScanError::invalid_real;
  if (!result) fail_input(kind_of(result.error), where);
  // Parsing may leave status flags behind (inexact, and overflow in some libraries); the
  // computation that follows must see only its own.
  clear_fp_flags();
  target = value;
}

void FreeFormatReader::finish_record(std::source_location where) {
  // A record that took no value still consumes a line, and there must be one.
  if (!took_anything_ && file_.peek(where) == InputFile::end) {
    fail_input(errors::end_of_file, where);
  }
  for (int c = file_.get(where); c != '\n' && c != InputFile::end; c = file_.get(where)) {
  }
}

}  // namespace tavro
