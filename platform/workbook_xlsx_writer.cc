#include <xlsxwriter.h>

#include <string>

#include "platform/run_time_error.h"
#include "platform/workbook_address.h"
#include "platform/workbook_file.h"

namespace platform {
namespace {

lxw_error write_cell(lxw_worksheet* sheet, int row, int column, const CellValue& value) {
  auto r = static_cast<lxw_row_t>(row - 1);
  auto c = static_cast<lxw_col_t>(column - 1);
  if (const double* number = std::get_if<double>(&value)) return worksheet_write_number(sheet, r, c, *number, nullptr);
  if (const std::string* text = std::get_if<std::string>(&value)) {
    return worksheet_write_string(sheet, r, c, text->c_str(), nullptr);
  }
  if (const bool* truth = std::get_if<bool>(&value)) return worksheet_write_boolean(sheet, r, c, *truth, nullptr);
  if (const CellError* error = std::get_if<CellError>(&value)) {
    // The file format keeps an error value only as a formula's result: the formula is the error.
    std::string formula = "=" + error->text;
    return worksheet_write_formula_str(sheet, r, c, formula.c_str(), nullptr, error->text.c_str());
  }
  return LXW_NO_ERROR;
}

}  // namespace

void write_xlsx_file(const std::vector<const SheetData*>& sheets, const std::filesystem::path& path,
                     std::string_view shown_path) {
  auto fail = [shown_path](const char* why) {
    throw RunTimeError(ErrorNumber::application_defined,
                       std::string("Cannot save the workbook (") + why + ")", std::string(shown_path));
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
    if (problem != nullptr) break;
  }
  lxw_error closed = workbook_close(workbook);  // frees the workbook whatever happened
  if (problem != nullptr) fail(problem);
  if (closed != LXW_NO_ERROR) fail(lxw_strerror(closed));
}

}  // namespace platform
