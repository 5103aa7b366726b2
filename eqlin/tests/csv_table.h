#pragma once

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace eqlin::testing_csv {

/// A CSV file of the results (no quoted fields; lines ending in LF or CR LF) as rows of named
/// cells.
inline std::vector<std::map<std::string, std::string>> read_csv(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::vector<std::string> names;
  std::vector<std::map<std::string, std::string>> rows;
  const auto split = [](std::string text) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::vector<std::string> cells;
    std::stringstream stream(text);
    for (std::string cell; std::getline(stream, cell, ',');) cells.push_back(cell);
    if (!text.empty() && text.back() == ',') cells.emplace_back();  // an empty last cell
    return cells;
  };
  if (std::getline(in, line)) names = split(line);
  while (std::getline(in, line)) {
    const auto cells = split(line);
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < names.size() && i < cells.size(); ++i) row[names[i]] = cells[i];
    rows.push_back(row);
  }
  return rows;
}

inline double number(const std::map<std::string, std::string>& row, const std::string& column) {
  const auto cell = row.find(column);
  if (cell == row.end()) throw std::out_of_range("no column " + column);
  return std::stod(cell->second);
}

/// The rows of `ours` at the periods of `theirs` (period_s equal to nine digits), in their
/// order; a period `ours` lacks is left out, so that a size check finds it.
inline std::vector<std::map<std::string, std::string>> rows_at_periods(
    const std::vector<std::map<std::string, std::string>>& ours,
    const std::vector<std::map<std::string, std::string>>& theirs) {
  std::vector<std::map<std::string, std::string>> rows;
  for (const auto& row : theirs) {
    const double period = number(row, "period_s");
    for (const auto& candidate : ours)
      if (std::abs(number(candidate, "period_s") - period) <= 1e-8 * period) {
        rows.push_back(candidate);
        break;
      }
  }
  return rows;
}

/// The header line of a file.
inline std::string header_of(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace eqlin::testing_csv
