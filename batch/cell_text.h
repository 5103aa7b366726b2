#pragma once

#include <optional>
#include <string>

#include "platform/workbook/cell.h"

namespace darnivo {

/// The text of a number in the site model file: a whole number below 10^15 in magnitude as its
/// digits (3, 12000, -7); any other number in plain decimal with at most 15 significant digits
/// (2.5, 0.05, 0.333333333333333), in exponent form ("1E-10", "1E+20") only below 10^-5 or from
/// 10^15 in magnitude. The solver reads every one of these forms.
std::string number_text(double value);

/// The text of a cell in the site model file: a number as number_text() gives it, a text
/// unchanged, a boolean as "True" or "False", nothing as the empty text. An error value, or a
/// number that is not finite, has no text.
std::optional<std::string> cell_text(const platform::CellValue& value);

/// UTF-8 text (as the workbook gives it) as the single-byte (Latin-1) text of the site model
/// files: a character beyond Latin-1, or a byte that is no UTF-8, becomes '?'.
std::string single_byte_text(std::string_view utf8);

}  // namespace darnivo
