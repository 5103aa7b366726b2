/*
 * Builds the exceptions that carry a run-time error's number, message and subject. A constructor
 * called without a message looks it up in the table by number, and both constructors end in
 * report_line(), whose result becomes what().
 */
#include "platform/run_time_error.h"

namespace platform {
namespace {

struct ErrorText {
  ErrorNumber number;
  const char* message;
};

// Every error number with the runtime's message.
constexpr ErrorText error_texts[] = {
    {ErrorNumber::invalid_procedure_call, "Invalid procedure call or argument"},
    {ErrorNumber::overflow, "Overflow"},
    {ErrorNumber::subscript_out_of_range, "Subscript out of range"},
    {ErrorNumber::type_mismatch, "Type mismatch"},
    {ErrorNumber::file_not_found, "File not found"},
    {ErrorNumber::device_io_error, "Device I/O error"},
    {ErrorNumber::path_file_access_error, "Path/File access error"},
    {ErrorNumber::path_not_found, "Path not found"},
    {ErrorNumber::application_defined, "Application-defined or object-defined error"},
};

std::string report_line(ErrorNumber number, const std::string& message,
                        const std::string& subject) {
  std::string line =
      "Run-time error '" + std::to_string(static_cast<int>(number)) + "': " + message;
  // With a subject the line reads "Run-time error '53': File not found: c:\a.txt"; an empty
  // subject leaves out the last colon too.
  if (!subject.empty()) line += ": " + subject;
  return line;
}

}  // namespace

const char* error_message(ErrorNumber number) {
  // The result points to a string literal, so it stays valid for the whole run.
  for (const ErrorText& error : error_texts) {
    if (error.number == number) return error.message;
  }
  return "Unknown error";
}

RunTimeError::RunTimeError(ErrorNumber number, std::string subject)
    : RunTimeError(number, error_message(number), std::move(subject)) {}

// The base class is initialised first, so report_line() reads `message` and `subject` before the
// members move them away.
RunTimeError::RunTimeError(ErrorNumber number, std::string message, std::string subject)
    : std::runtime_error(report_line(number, message, subject)),
      number_(number),
      message_(std::move(message)),
      subject_(std::move(subject)) {}

}  // namespace platform
