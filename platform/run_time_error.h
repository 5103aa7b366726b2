#pragma once

#include <stdexcept>
#include <string>

namespace platform {

/// The classic run-time errors of the desktop runtime that the desktop programs raise; their
/// messages are the table in run_time_error.cc.
enum class ErrorNumber : int {
  invalid_procedure_call = 5,
  overflow = 6,
  subscript_out_of_range = 9,
  type_mismatch = 13,
  file_not_found = 53,
  device_io_error = 57,
  path_file_access_error = 75,
  path_not_found = 76,
  application_defined = 1004,  // a workbook operation that fails
};

/// The runtime's message for `number`, such as "File not found".
const char* error_message(ErrorNumber number);

/// A failing operation of a desktop program: its number, the runtime's message and the path,
/// sheet or name it concerns. what() is the one line that the program's main reports.
class RunTimeError : public std::runtime_error {
 public:
  RunTimeError(ErrorNumber number, std::string subject);
  RunTimeError(ErrorNumber number, std::string message, std::string subject);

  ErrorNumber number() const { return number_; }
  const std::string& message() const { return message_; }
  const std::string& subject() const { return subject_; }

 private:
  ErrorNumber number_;
  std::string message_;
  std::string subject_;
};

}  // namespace platform
