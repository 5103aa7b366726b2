#pragma once

#include <stdexcept>
#include <string>

namespace spectrum {

/// Bad input to DULM, or an output file that cannot be written. what() is the one line that DULM
/// reports: the file, the line when there is one, and what is wrong, e.g. "DULM.inp, line 2: the
/// period step must be greater than 0: 0".
class DulmError : public std::runtime_error {
 public:
  DulmError(const std::string& file, int line, const std::string& what)
      : std::runtime_error(file + ", line " + std::to_string(line) + ": " + what) {}
  DulmError(const std::string& file, const std::string& what)
      : std::runtime_error(file + ": " + what) {}
};

}  // namespace spectrum
