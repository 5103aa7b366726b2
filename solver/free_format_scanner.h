#pragma once

namespace tavro {

/// What is wrong with one value of a free-format record.
enum class ScanError {
  none,
  // An integer is an optional sign followed by decimal digits, nothing else.
  invalid_integer,
  // An integer must lie within the 32-bit range.
  integer_out_of_range,
  // A real is an optional sign, digits with or without a decimal point (at least one digit),
  // and an optional exponent: E, e, D or d, an optional sign and at least one digit.
  invalid_real,
  // A real must not round beyond the largest single-precision magnitude.
  real_out_of_range,
};

struct ScanResult {
  const char* ptr;  // past the characters taken
  ScanError error;
  explicit operator bool() const { return error == ScanError::none; }
};

/// Scans the whole of [first, last) as an integer value.
ScanResult scan_integer(const char* first, const char* last, int& value);

/// Scans the whole of [first, last) as a real value, rounded straight to single precision.
/// A magnitude too small for single precision gives zero of the value's sign.
ScanResult scan_real(const char* first, const char* last, float& value);

}  // namespace tavro
