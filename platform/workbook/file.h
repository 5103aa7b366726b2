#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/workbook/cell.h"

namespace platform {

/// Reads every sheet of a workbook file, in the file's order, choosing the reader by the
/// file's content: BIFF .xls (Excel 97 to 2003), Office Open XML .xlsx or OpenDocument .ods.
/// `shown_path` is the name that errors give: 53 "File not found" for a missing file, 75
/// "Path/File access error" for one that cannot be read, 1004 for any other content.
std::vector<SheetData> read_workbook_file(const std::filesystem::path& path,
                                          std::string_view shown_path);

/// The readers behind read_workbook_file(); each throws std::runtime_error saying what is wrong
/// with a bad file. read_xlsx_file and read_ods_file parse through liborcus, which
/// read_workbook_file runs in a child process.
std::vector<SheetData> read_xls_file(const std::filesystem::path& path);
std::vector<SheetData> read_xlsx_file(const std::filesystem::path& path);
std::vector<SheetData> read_ods_file(const std::filesystem::path& path);

/// Reads every worksheet of a BIFF8 workbook from the bytes of its compound file: numbers,
/// texts (shared or not, over CONTINUE records too), booleans, error values and the values
/// stored for formulas. A file that breaks the format anywhere is std::runtime_error saying what
/// is wrong.
std::vector<SheetData> read_xls_content(std::string_view content);

/// Adds to the sheets that liborcus read from an .ods what it drops: booleans, error values and
/// formula texts.
void add_ods_cell_records(const std::filesystem::path& path, std::vector<SheetData>& sheets);

/// The stored value of a date and time: days from the spreadsheet's origin 1899-12-30.
double serial_date(int year, int month, int day, int hour, int minute, double second);

/// Writes every sheet's values as Office Open XML, whatever the file's extension. A file that
/// cannot be written is run-time error 1004 naming `shown_path`.
void write_xlsx_file(const std::vector<const SheetData*>& sheets, const std::filesystem::path& path,
                     std::string_view shown_path);

}  // namespace platform
