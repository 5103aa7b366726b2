#pragma once

#include <ostream>

namespace spectrum {

/// DULM's whole run in the working folder: reads DULM.inp and the history it names, computes
/// the spectrum and writes the spectrum file, then writes one line of what it did to `console`.
/// File names compare without regard to letter case. Throws DulmError on bad input.
void run_dulm(std::ostream& console);

}  // namespace spectrum
