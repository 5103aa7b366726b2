#pragma once

#include "solver/run_time.h"

namespace fuzz {

/// Thrown where the solver would end the process after a failure report, so that the target
/// goes on with the next input.
struct RunEnded {};

/// Makes every run-time error of the solver end in RunEnded instead of the process's exit.
inline void end_failing_runs_by_throwing() {
  tavro::after_failure_report = [] { throw RunEnded{}; };
}

}  // namespace fuzz
