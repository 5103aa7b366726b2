#pragma once

#include <string_view>

#include "platform/shell.h"

namespace rodeda {

/// Starts a batch file without waiting. Abstract so that the form's logic can be tested with a
/// recording fake.
class BatchStarter {
 public:
  virtual ~BatchStarter() = default;
  virtual void start_batch_file(std::string_view windows_path, platform::WindowStyle style) = 0;
};

/// Starts it through the platform's command interpreter.
class ShellBatchStarter : public BatchStarter {
 public:
  void start_batch_file(std::string_view windows_path, platform::WindowStyle style) override {
    platform::start_batch_file(windows_path, style);
  }
};

}  // namespace rodeda
