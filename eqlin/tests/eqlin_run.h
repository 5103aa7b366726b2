#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "eqlin/run_eqlin.h"

namespace eqlin::testing_run {

/// A run of eqlin in this process: its exit status and what it printed.
struct EqlinRun {
  int status;
  std::string out, err;
};

inline EqlinRun run(const std::vector<std::string>& arguments) {
  std::ostringstream out, err;
  const int status = run_eqlin(arguments, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace eqlin::testing_run
