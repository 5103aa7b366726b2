#pragma once

#include <stdexcept>
#include <string>

namespace eqlin {

/// Bad input: the message names the file, the line or key, and what is wrong.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace eqlin
