/*
 * Wraps a C file handle opened for appending. The stream owns the handle, and a null handle marks
 * a stream that was closed or moved from. Output is buffered, so a full disk may show up only in
 * close(), which callers should therefore call themselves: the destructor drops the error.
 */
#include "platform/text_stream.h"

#include <string>
#include <system_error>
#include <utility>

#include "platform/file_errors.h"
#include "platform/file_names.h"
#include "platform/run_time_error.h"

namespace platform {

TextStream TextStream::open_for_appending(std::string_view windows_path) {
  std::filesystem::path path = map_windows_path(windows_path);
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) throw access_error(path, windows_path);
  return TextStream(file, std::string(windows_path));
}

TextStream::TextStream(std::FILE* file, std::string name) : file_(file), name_(std::move(name)) {}

TextStream::TextStream(TextStream&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), name_(std::move(other.name_)) {}

TextStream::~TextStream() {
  if (file_ != nullptr) std::fclose(file_);
}

void TextStream::write(std::string_view text) {
  // A short count is a failure, and so is writing to a closed stream; both give 57.
  if (file_ == nullptr || std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
    throw RunTimeError(ErrorNumber::device_io_error, name_);
  }
}

void TextStream::write_line(std::string_view text) {
  write(text);
  write("\r\n");
}

void TextStream::close() {
  if (file_ == nullptr) return;
  // The handle is cleared before the result is known, since fclose() ends it even on failure and
  // the destructor must not close it again.
  int status = std::fclose(std::exchange(file_, nullptr));
  if (status != 0) throw RunTimeError(ErrorNumber::device_io_error, name_);
}

}  // namespace platform
