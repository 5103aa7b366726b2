#include "platform/run_time_error.h"

namespace platform {
namespace {

std::string report_line(ErrorNumber number, const std::string& message,
                        const std::string& subject) {
  std::string line =
      "Run-time error '" + std::to_string(static_cast<int>(number)) + "': " + message;
  if (!subject.empty()) line += ": " + subject;
  return line;
}

}  // namespace

const char* error_message(ErrorNumber number) {
  switch (number) {
    case ErrorNumber::invalid_procedure_call:
      return "Invalid procedure call or argument";
    case ErrorNumber::overflow:
      return "Overflow";
    case ErrorNumber::subscript_out_of_range:
      return "Subscript out of range";
    case ErrorNumber::type_mismatch:
      return "Type mismatch";
    case ErrorNumber::file_not_found:
      return "File not found";
    case ErrorNumber::device_io_error:
      return "Device I/O error";
    case ErrorNumber::path_file_access_error:
      return "Path/File access error";
    case ErrorNumber::path_not_found:
      return "Path not found";
    case ErrorNumber::application_defined:
      return "Application-defined or object-defined error";
  }
  return "Unknown error";
}

RunTimeError::RunTimeError(ErrorNumber number, std::string subject)
    : RunTimeError(number, error_message(number), std::move(subject)) {}

RunTimeError::RunTimeError(ErrorNumber number, std::string message, std::string subject)
    : std::runtime_error(report_line(number, message, subject)),
      number_(number),
      message_(std::move(message)),
      subject_(std::move(subject)) {}

}  // namespace platform
