#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// One rectangular block of cells, rows and columns counted from 1.
struct CellArea {
  int first_row;
  int first_column;
  int last_row;
  int last_column;

  int rows() const { return last_row - first_row + 1; }
  int columns() const { return last_column - first_column + 1; }
  bool contains(int row, int column) const {
    return row >= first_row && row <= last_row && column >= first_column && column <= last_column;
  }
  bool operator==(const CellArea&) const = default;
};

/// The largest sheet the workbook application holds, as in Office Open XML.
inline constexpr int max_rows = 1048576;
inline constexpr int max_columns = 16384;

/// The areas of an A1-style address: one cell ("B2"), a block ("A14:G18"), or several of them
/// joined by commas ("C2,E2:H2"). Dollar signs are allowed; letters in either case. A block's
/// corners may come in any order. Anything else is run-time error 1004 naming the address.
std::vector<CellArea> parse_address(std::string_view address);

/// "A" for 1, "Z" for 26, "AA" for 27...
std::string column_letters(int column);

/// "C5" for row 5, column 3.
std::string cell_name(int row, int column);

}  // namespace platform
