#pragma once

#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

/// A cell's error value, as the file stores it ("#DIV/0!", "#N/A"...).
struct CellError {
  std::string text;
  bool operator==(const CellError&) const = default;
};

/// What one cell holds: nothing, a number, a text, a boolean or an error value. A formula cell
/// holds the value that the file stored for it.
using CellValue = std::variant<std::monostate, double, std::string, bool, CellError>;

/// The cells of one sheet that hold something, keyed by (row, column), both counted from 1.
using CellMap = std::map<std::pair<int, int>, CellValue>;

/// A sheet as a workbook file holds it.
struct SheetData {
  std::string name;
  CellMap cells;
};

}  // namespace platform
