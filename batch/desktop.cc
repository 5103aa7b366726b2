/*
 * Carries out the driver's desktop operations by forwarding them to the platform functions.
 * Nothing is caught or checked here, so a platform error reaches the caller unchanged. Files
 * opened for appending come back wrapped in a StreamFile, which lets callers write through the
 * TextFile interface.
 */
#include "batch/desktop.h"

#include "platform/file_system.h"
#include "platform/text_stream.h"

namespace darnivo {
namespace {

class StreamFile : public TextFile {
 public:
  // Takes over the stream, which then lives as long as this object.
  explicit StreamFile(platform::TextStream stream) : stream_(std::move(stream)) {}
  void write_line(std::string_view text) override { stream_.write_line(text); }
  void close() override { stream_.close(); }

 private:
  platform::TextStream stream_;
};

}  // namespace

void RealDesktop::set_current_folder(std::string_view path) { platform::set_current_folder(path); }

void RealDesktop::make_folder(std::string_view path) { platform::make_folder(path); }

void RealDesktop::copy_file(std::string_view source, std::string_view destination) {
  platform::copy_file(source, destination);
}

void RealDesktop::start_batch_file(std::string_view path, platform::WindowStyle style) {
  platform::start_batch_file(path, style);  // the process identifier is not used
}

std::unique_ptr<TextFile> RealDesktop::open_for_appending(std::string_view path) {
  return std::make_unique<StreamFile>(platform::TextStream::open_for_appending(path));
}

}  // namespace darnivo
