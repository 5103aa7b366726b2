#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace spectrum {

/// Reads a text file line by line, numbering the lines from 1; a CR before the LF and a last
/// line without a line end are both accepted. `name` is how messages call the file.
class LineReader {
 public:
  /// Opens `path`; a missing or unreadable file is an DulmError naming `name`.
  LineReader(const std::filesystem::path& path, std::string name);

  /// The next line, without its line end, or nothing at the end of the file.
  std::optional<std::string> next();
  /// The number of the line that next() returned last (0 before the first).
  int line_number() const { return line_number_; }
  const std::string& name() const { return name_; }

 private:
  std::ifstream in_;
  std::string name_;
  int line_number_ = 0;
};

/// The blank- or tab-separated items of a line.
std::vector<std::string_view> split_items(std::string_view line);

/// A real number written as in Fortran or C ("2", "-.5", "1.0E-02", "+3."), finite, the whole
/// text consumed; nothing otherwise.
std::optional<double> parse_real(std::string_view text);

/// A whole number in decimal with an optional sign, the whole text consumed; nothing otherwise.
std::optional<std::int64_t> parse_whole(std::string_view text);

}  // namespace spectrum
