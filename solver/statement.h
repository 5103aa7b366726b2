#pragma once

#include <cstring>
#include <string_view>

namespace tavro {

/// The statement kind of an input or output error report, such as "READ(TAVRO.INP)", built in
/// a fixed buffer: a kind of at most 5 letters, a file name of at most 16 characters (the
/// longest the solver uses, "P     0.OUT" and wider boundary names included), two brackets.
class Statement {
 public:
  Statement(std::string_view kind, std::string_view file) {
    append(kind);
    append("(");
    append(file);
    append(")");
  }
  std::string_view text() const { return {text_, length_}; }

 private:
  void append(std::string_view part) {
    std::size_t room = sizeof text_ - length_;
    std::size_t n = part.size() < room ? part.size() : room;
    std::memcpy(text_ + length_, part.data(), n);
    length_ += n;
  }
  char text_[48]{};
  std::size_t length_ = 0;
};

}  // namespace tavro
