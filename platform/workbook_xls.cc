/*
 * Reads a BIFF .xls workbook through libfreexl into the program's own sheets. Each sheet is
 * selected, measured and copied cell by cell, with dates turned back into day numbers. A second
 * pass over the same file then replaces or adds the cells that the library does not give properly.
 * A failing library call throws, and the handle is closed as the exception passes.
 */
#include <freexl.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/workbook_file.h"

namespace platform {
namespace {

// Owns the libfreexl handle for the length of a read. It cannot be copied, because two owners
// would close the same handle twice.
class XlsHandle {
 public:
  explicit XlsHandle(const std::filesystem::path& path) {
    if (freexl_open(path.c_str(), &handle_) != FREEXL_OK) {
      handle_ = nullptr;
      throw std::runtime_error("not a BIFF workbook");
    }
  }
  ~XlsHandle() {
    if (handle_ != nullptr) freexl_close(handle_);
  }
  XlsHandle(const XlsHandle&) = delete;
  XlsHandle& operator=(const XlsHandle&) = delete;
  const void* get() const { return handle_; }

 private:
  const void* handle_ = nullptr;
};

// libfreexl gives a cell formatted as a date or a time as text ("2020-01-31",
// "2020-01-31 12:30:00", "12:30:00"); the cell stores the day number.
double day_number(const char* text) {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0;
  double second = 0;
  // A date alone fills three fields, which is enough, and its time stays zero: "2020-01-31" gives
  // 43861, and "2020-01-31 12:00:00" gives 43861.5.
  if (std::sscanf(text, "%d-%d-%d %d:%d:%lf", &year, &month, &day, &hour, &minute, &second) < 3 &&
      std::sscanf(text, "%d:%d:%lf", &hour, &minute, &second) != 3) {
    throw std::runtime_error("unreadable date");
  }
  return serial_date(year, month, day, hour, minute, second);
}

void check(int status) {
  if (status != FREEXL_OK) throw std::runtime_error("damaged BIFF workbook");
}

}  // namespace

std::vector<SheetData> read_xls_file(const std::filesystem::path& path) {
  XlsHandle xls(path);
  unsigned int sheet_count = 0;
  check(freexl_get_info(xls.get(), FREEXL_BIFF_SHEET_COUNT, &sheet_count));
  std::vector<SheetData> sheets;
  for (unsigned short index = 0; index < sheet_count; ++index) {
    const char* name = nullptr;
    check(freexl_get_worksheet_name(xls.get(), index, &name));
    // The dimensions and cell values below refer to the active worksheet, so the selection has to
    // come first.
    check(freexl_select_active_worksheet(xls.get(), index));
    unsigned int rows = 0;
    unsigned short columns = 0;
    check(freexl_worksheet_dimensions(xls.get(), &rows, &columns));
    SheetData sheet{name != nullptr ? name : "", {}};
    for (unsigned int row = 0; row < rows; ++row) {
      for (unsigned short column = 0; column < columns; ++column) {
        FreeXL_CellValue value;
        check(freexl_get_cell_value(xls.get(), row, column, &value));
        CellValue cell;
        switch (value.type) {
          case FREEXL_CELL_INT: cell = static_cast<double>(value.value.int_value); break;
          case FREEXL_CELL_DOUBLE: cell = value.value.double_value; break;
          case FREEXL_CELL_TEXT:
          case FREEXL_CELL_SST_TEXT: cell = std::string(value.value.text_value); break;
          case FREEXL_CELL_DATE:
          case FREEXL_CELL_DATETIME:
          case FREEXL_CELL_TIME: cell = day_number(value.value.text_value); break;
          // Goes on with the next column, so an empty cell gets no entry in the map.
          default: continue;
        }
        // The library counts from 0 and the map from 1: row 2, column 1 is stored as {3, 2}, the
        // cell B3.
        sheet.cells[{static_cast<int>(row) + 1, column + 1}] = std::move(cell);
      }
    }
    sheets.push_back(std::move(sheet));
  }
  // Runs last because it finds the sheets by name and overwrites cells that the loop above has
  // filled.
  add_xls_cell_records(path, sheets);
  return sheets;
}

}  // namespace platform
