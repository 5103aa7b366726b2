#include "period/single_byte_text.h"

#include <FL/fl_utf8.h>

namespace rodeda {

std::string single_byte_text(std::string_view utf8) {
  std::string text(utf8.size() + 1, '\0');  // never longer than the UTF-8, plus the terminator
  unsigned written = fl_utf8toa(utf8.data(), static_cast<unsigned>(utf8.size()), text.data(),
                                static_cast<unsigned>(text.size()));
  text.resize(written);
  return text;
}

}  // namespace rodeda
