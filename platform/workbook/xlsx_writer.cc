/*
 * Saves sheets held in memory as an .xlsx workbook through libxlsxwriter and turns a failed save
 * into a RunTimeError. Standard error is redirected before the workbook is created, so that what
 * the library prints can be used for the message. Cells then go one by one through a helper that
 * picks the library call for the type of value. The first failure stops the writing, but it is
 * thrown after the workbook has been closed, with the system's reason added when the captured text
 * holds one.
 */
#include <unistd.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <string>

#include "platform/run_time_error.h"
#include "platform/workbook/address.h"
#include "platform/workbook/file.h"

namespace platform {
namespace {

// Positions count from 1 here and from 0 in the library, so row 1, column 1 is written at (0, 0).
// A value of none of the four types tested writes nothing and counts as success.
lxw_error write_cell(lxw_worksheet* sheet, int row, int column, const CellValue& value) {
  auto r = static_cast<lxw_row_t>(row - 1);
  auto c = static_cast<lxw_col_t>(column - 1);
  if (const double* number = std::get_if<double>(&value))
    return worksheet_write_number(sheet, r, c, *number, nullptr);
  if (const std::string* text = std::get_if<std::string>(&value)) {
    return worksheet_write_string(sheet, r, c, text->c_str(), nullptr);
  }
  if (const bool* truth = std::get_if<bool>(&value))
    return worksheet_write_boolean(sheet, r, c, *truth, nullptr);
  if (const CellError* error = std::get_if<CellError>(&value)) {
    // The file format keeps an error value only as a formula's result: the formula is the error.
    std::string formula = "=" + error->text;
    return worksheet_write_formula_str(sheet, r, c, formula.c_str(), nullptr, error->text.c_str());
  }
  return LXW_NO_ERROR;
}

// libxlsxwriter reports its failures as "[ERROR] ..." lines on standard error. While it works,
// standard error goes to a temporary file instead, whose text the report then uses.
class CapturedErrorStream {
 public:
  CapturedErrorStream() {
    // Text already buffered has to leave before the descriptor changes, or it would land in the
    // capture.
    std::fflush(stderr);
    capture_ = std::tmpfile();
    // Without a temporary file or a duplicate descriptor, saved_ stays -1: standard error is left
    // as it is and the report is empty or lacks the library's text.
    saved_ = capture_ != nullptr ? ::dup(STDERR_FILENO) : -1;
    if (saved_ >= 0) ::dup2(::fileno(capture_), STDERR_FILENO);
  }
  ~CapturedErrorStream() {
    restore();
    if (capture_ != nullptr) std::fclose(capture_);
  }
  CapturedErrorStream(const CapturedErrorStream&) = delete;
  CapturedErrorStream& operator=(const CapturedErrorStream&) = delete;

  /// What the library wrote, standard error given back.
  std::string text() {
    // Restoring first flushes the library's last words into the file, so the read from its start
    // finds them all.
    restore();
    std::string text;
    if (capture_ == nullptr || std::fseek(capture_, 0, SEEK_SET) != 0) return text;
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, capture_)) > 0) text.append(buffer, n);
    return text;
  }

 private:
  void restore() {
    // A negative saved_ means nothing is redirected. This lets both text() and the destructor call
    // restore() without closing the descriptor twice.
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  std::FILE* capture_ = nullptr;
  int saved_ = -1;
};

// The system's reason in the library's report ("... System error = Is a directory"), if any.
std::string system_reason(const std::string& report) {
  const std::string mark = "System error = ";
  auto at = report.find(mark);
  if (at == std::string::npos) return {};
  auto end = report.find_first_of("\r\n", at);
  // The length leaves out the mark itself, and without a line end the rest of the report is taken.
  return report.substr(at + mark.size(),
                       end == std::string::npos ? std::string::npos : end - at - mark.size());
}

}  // namespace

void write_xlsx_file(const std::vector<const SheetData*>& sheets, const std::filesystem::path& path,
                     std::string_view shown_path) {
  CapturedErrorStream library_report;
  // Throws on every path, so the code after a call to it can rely on the tested condition being
  // false. With a system reason known, the library's guess is dropped: "A. Usually B." loses its
  // full stop, then ". Usually B", and ends as "A: Is a directory".
  auto fail = [shown_path, &library_report](const char* why) {
    std::string reason = why;
    if (std::string system = system_reason(library_report.text()); !system.empty()) {
      if (reason.ends_with(".")) reason.pop_back();
      if (auto usually = reason.find(". Usually"); usually != std::string::npos)
        reason.erase(usually);
      reason += ": " + system;
    }
    throw RunTimeError(ErrorNumber::application_defined,
                       "Cannot save the workbook (" + reason + ")", std::string(shown_path));
  };
  lxw_workbook* workbook = workbook_new(path.c_str());
  if (workbook == nullptr) fail("cannot create the file");
  const char* problem = nullptr;
  for (const SheetData* data : sheets) {
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, data->name.c_str());
    if (sheet == nullptr) {
      problem = "bad sheet name";
      break;
    }
    for (const auto& [position, value] : data->cells) {
      lxw_error status = write_cell(sheet, position.first, position.second, value);
      if (status != LXW_NO_ERROR) {
        problem = lxw_strerror(status);
        break;
      }
    }
    // The break in the cell loop leaves that loop alone; this one stops the remaining sheets.
    if (problem != nullptr) break;
  }
  lxw_error closed = workbook_close(workbook);  // frees the workbook whatever happened
  // Thrown after the close, since throwing earlier would skip freeing the workbook. A problem met
  // while writing takes precedence over one from the close.
  if (problem != nullptr) fail(problem);
  if (closed != LXW_NO_ERROR) fail(lxw_strerror(closed));
}

}  // namespace platform
