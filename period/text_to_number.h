#pragma once

#include <cstdint>
#include <string_view>

namespace rodeda {

/// The number at the start of `text`, read as the desktop runtime's Val reads it: blanks, tabs
/// and line feeds anywhere are skipped; then an optional sign, digits with at most one decimal
/// point and an optional exponent (E or D, optional sign, digits), read as far as they go; or
/// a radix prefix &H (hexadecimal) or &O (octal), whose digits form a 16-bit signed value when
/// they fit in 16 bits (so "&HFFFF" is -1), else a 32-bit one ("&HFFFF&" forces 32 bits).
/// Text that does not begin with a number gives 0. A number beyond the double range is
/// run-time error 6 "Overflow" naming `text`.
double leading_number(std::string_view text);

/// `value` rounded to a whole number, a half going to the even neighbour, as a 16-bit signed
/// integer; outside -32768 to 32767 it is run-time error 6 "Overflow" naming `subject`.
std::int16_t round_to_integer(double value, std::string_view subject);

}  // namespace rodeda
