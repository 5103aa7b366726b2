#pragma once

#include <string>
#include <vector>

#include "batch/desktop.h"
#include "platform/run_time_error.h"

namespace darnivo::testing {

/// Records every operation as one line ("make_folder c:\temp\site\") and then does it on the
/// real platform, except starting a batch file, which is only recorded. The operation named
/// by `fail_at` fails with run-time error 5 instead.
class RecordingDesktop : public Desktop {
 public:
  std::vector<std::string> calls;
  std::string fail_at;

  void set_current_folder(std::string_view path) override {
    record("set_current_folder " + std::string(path));
    real_.set_current_folder(path);
  }
  void make_folder(std::string_view path) override {
    record("make_folder " + std::string(path));
    real_.make_folder(path);
  }
  void copy_file(std::string_view source, std::string_view destination) override {
    record("copy_file " + std::string(source) + " " + std::string(destination));
    real_.copy_file(source, destination);
  }
  void start_batch_file(std::string_view path, platform::WindowStyle style) override {
    record("start_batch_file " + std::string(path) +
           (style == platform::WindowStyle::hidden ? " hidden" : " normal"));
  }
  std::unique_ptr<TextFile> open_for_appending(std::string_view path) override {
    record("open_for_appending " + std::string(path));
    return real_.open_for_appending(path);
  }

 private:
  void record(const std::string& call) {
    calls.push_back(call);
    if (call == fail_at)
      throw platform::RunTimeError(platform::ErrorNumber::invalid_procedure_call, call);
  }
  RealDesktop real_;
};

}  // namespace darnivo::testing
