#pragma once

namespace tavro {

// Renders the numbers of the solver's output records into a caller's buffer; each function
// writes exactly the characters it names and returns the position after them. All rounding
// starts from the value's decimal expansion to 17 significant digits.

/// Width of the fixed-width fields of TAVRO.OUT and the boundary files.
inline constexpr int integer_field_width = 6;
inline constexpr int exponent_field_width = 11;

/// An integer right-aligned in 6 characters; a value that needs more fills them with asterisks.
char* put_integer_field(char* out, int value);

/// An integer right-aligned in 6 characters, or wider when it needs more (boundary names).
char* put_wide_integer_field(char* out, int value);

/// The exponent field: [-].dddE±xx right-aligned in 11 characters, rounded to 3 significant
/// digits by the fourth digit alone (halves away from zero); zero as .000E+00 without a sign.
char* put_exponent_field(char* out, float value);

/// The same field always built from the 17-digit expansion: the reference that the shortcut
/// of put_exponent_field is checked against.
char* put_exponent_field_from_17_digits(char* out, float value);

/// Widths of the items of a free-format record.
inline constexpr int free_integer_width = 11;
inline constexpr int free_real_width = 15;

/// An integer right-aligned in 11 characters.
char* put_free_integer(char* out, int value);

/// A real right-aligned in 15 characters with 7 significant digits, rounded by the eighth digit
/// alone: d...d.dddddd when 1 <= |x| < 10^7 (digits beyond the seventh written as 0), otherwise
/// d.ddddddE±xx; zero as 0.000000E+00 without a sign.
char* put_free_real(char* out, float value);

}  // namespace tavro
