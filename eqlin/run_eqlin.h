#pragma once

#include <ostream>
#include <span>
#include <string>

namespace eqlin {

/// The exit statuses.
inline constexpr int exit_done = 0;
/// Bad input or usage, or a results folder that another run holds: nothing written.
inline constexpr int exit_input_error = 1;
/// A results file or the console could not be written: a failure, like bad input.
inline constexpr int exit_write_failed = 1;
inline constexpr int exit_not_converged = 2;
/// Done, with a warning on standard error (a layer stressed beyond its strength).
inline constexpr int exit_ran_with_warning = 2;

/// The whole program on the arguments after its name: reads and checks everything before it
/// writes anything, runs the motions on worker threads, writes the results, and returns the
/// exit status. Progress goes to `out`, errors to `err`; an `out` that fails is reported at the
/// end, after the results are complete.
int run_eqlin(std::span<const std::string> arguments, std::ostream& out, std::ostream& err);

}  // namespace eqlin
