#pragma once

#include <cstddef>
#include <cstdio>
#include <source_location>

namespace tavro {

/// A text file read byte by byte through a fixed buffer of its own. `name` is the name the
/// solver gives the file (TAVRO.INP, EXTERN.TH); the file found is the one whose name matches
/// it ignoring letter case.
class InputFile {
 public:
  explicit InputFile(const char* name) : name_(name) {}
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  /// Opens the file; a missing one ends the run with the open error.
  void open(std::source_location where = std::source_location::current());

  static constexpr int end = -1;
  /// The next byte without taking it, or `end`.
  int peek(std::source_location where) {
    if (position_ == filled_ && !refill(where)) return end;
    return buffer_[position_];
  }
  /// The next byte, or `end`.
  int get(std::source_location where) {
    if (position_ == filled_ && !refill(where)) return end;
    return buffer_[position_++];
  }

  const char* name() const { return name_; }

 private:
  bool refill(std::source_location where);

  static constexpr std::size_t buffer_size = 1 << 16;
  const char* name_;
  std::FILE* file_ = nullptr;
  unsigned char buffer_[buffer_size];
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
};

}  // namespace tavro
