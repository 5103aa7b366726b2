#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace platform {

/// A single-byte text file opened for appending, as the script runtime's file object gives it:
/// opening creates a missing file and keeps an existing one's content, write_line() adds the
/// text and CR LF, write() the text alone. Failures are run-time errors naming the file.
class TextStream {
 public:
  /// Opens the file that the Windows path `windows_path` names (letter case resolved).
  static TextStream open_for_appending(std::string_view windows_path);

  TextStream(TextStream&& other) noexcept;
  TextStream& operator=(TextStream&&) = delete;
  /// Closes a stream that close() did not; a failure here is not reported.
  ~TextStream();

  void write(std::string_view text);
  void write_line(std::string_view text);
  /// Flushes and closes; reports a failure as a run-time error.
  void close();

 private:
  TextStream(std::FILE* file, std::string name);

  std::FILE* file_;
  std::string name_;
};

}  // namespace platform
