/*
 * Converts between A1-style text and row and column numbers. parse_address() walks once along the
 * text, with read_cell() taking one reference off the front at a time, and what follows decides
 * whether a block, another area or the end comes next. An address is accepted whole or not at all.
 */
#include "platform/workbook/address.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/run_time_error.h"

namespace platform {
namespace {

struct CellRef {
  int row;
  int column;
};

// Reads "$C$12" from the front of `text`; nothing when it is not a cell reference.
std::optional<CellRef> read_cell(std::string_view& text) {
  // Works on a copy, so `text` moves on only when a whole reference was read.
  std::string_view rest = text;
  auto skip_dollar = [&rest] {
    if (!rest.empty() && rest.front() == '$') rest.remove_prefix(1);
  };
  skip_dollar();
  long column = 0;
  std::size_t letters = 0;
  while (!rest.empty() && std::isalpha(static_cast<unsigned char>(rest.front()))) {
    // Letters count from 1, not 0: "AB" is 1 * 26 + 2 = 28, and "XFD" is 24 * 676 + 6 * 26 + 4 =
    // 16384, the last column.
    column = column * 26 + (std::toupper(static_cast<unsigned char>(rest.front())) - 'A' + 1);
    rest.remove_prefix(1);
    if (++letters > 3) return std::nullopt;
  }
  skip_dollar();
  long row = 0;
  std::size_t digits = 0;
  while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
    row = row * 10 + (rest.front() - '0');
    rest.remove_prefix(1);
    // The caps of 3 letters and 7 digits fit the largest sheet and keep the sums far from
    // overflow.
    if (++digits > 7) return std::nullopt;
  }
  if (letters == 0 || digits == 0 || row < 1 || row > max_rows || column > max_columns) {
    return std::nullopt;
  }
  text = rest;
  return CellRef{static_cast<int>(row), static_cast<int>(column)};
}

}  // namespace

std::vector<CellArea> parse_address(std::string_view address) {
  // It always throws; the return type is there so that `return fail();` fits the function.
  auto fail = [address]() -> std::vector<CellArea> {
    throw RunTimeError(ErrorNumber::application_defined, std::string(address));
  };
  std::vector<CellArea> areas;
  std::string_view rest = address;
  while (true) {
    // An empty address and one ending in a comma both fail here, as no reference follows.
    auto first = read_cell(rest);
    if (!first) return fail();
    CellRef last = *first;
    if (!rest.empty() && rest.front() == ':') {
      rest.remove_prefix(1);
      auto second = read_cell(rest);
      if (!second) return fail();
      last = *second;
    }
    // The corners are put in order: "G18:A14" becomes rows 14 to 18, columns 1 to 7.
    areas.push_back(CellArea{std::min(first->row, last.row), std::min(first->column, last.column),
                             std::max(first->row, last.row), std::max(first->column, last.column)});
    if (rest.empty()) return areas;
    if (rest.front() != ',') return fail();
    rest.remove_prefix(1);
  }
}

std::string column_letters(int column) {
  std::string letters;
  // There is no zero digit, hence the minus 1: 28 gives 27 % 26 = 1, "B", then 27 / 26 = 1 gives
  // "A", so "AB". A column below 1 gives an empty text.
  for (; column > 0; column = (column - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (column - 1) % 26));
  }
  return letters;
}

std::string cell_name(int row, int column) {
  return column_letters(column) + std::to_string(row);
}

}  // namespace platform
