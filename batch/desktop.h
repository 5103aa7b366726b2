#pragma once

#include <memory>
#include <string_view>

#include "platform/shell.h"

namespace darnivo {

/// A text file opened for appending (see platform/text_stream.h).
class TextFile {
 public:
  virtual ~TextFile() = default;
  virtual void write_line(std::string_view text) = 0;
  virtual void close() = 0;
};

/// The operations of the desktop platform that the driver's run uses, on Windows paths.
/// Abstract so that tests can record which folders were made, which files copied and which
/// batch file started; each failure is a run-time error.
class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual void set_current_folder(std::string_view path) = 0;
  virtual void make_folder(std::string_view path) = 0;
  virtual void copy_file(std::string_view source, std::string_view destination) = 0;
  virtual void start_batch_file(std::string_view path, platform::WindowStyle style) = 0;
  virtual std::unique_ptr<TextFile> open_for_appending(std::string_view path) = 0;
};

/// The platform itself.
class RealDesktop : public Desktop {
 public:
  void set_current_folder(std::string_view path) override;
  void make_folder(std::string_view path) override;
  void copy_file(std::string_view source, std::string_view destination) override;
  void start_batch_file(std::string_view path, platform::WindowStyle style) override;
  std::unique_ptr<TextFile> open_for_appending(std::string_view path) override;
};

}  // namespace darnivo
