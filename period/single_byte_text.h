#pragma once

#include <string>
#include <string_view>

namespace rodeda {

/// A text box's text as the form's single-byte code page (Latin-1) holds it: the toolkit gives
/// UTF-8, and a character beyond Latin-1 becomes '?'.
std::string single_byte_text(std::string_view utf8);

}  // namespace rodeda
