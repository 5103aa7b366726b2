#pragma once

#include <string>
#include <string_view>

namespace rodeda {

/// "c:\temp\site" + the site number in decimal + "\DULM.inp".
std::string spectrum_input_path(int site);

/// Writes DULM.inp anew at `windows_path` with its three lines: the record and result file
/// names, the period twice with the two fixed steps, and the fixed counts; CR LF after the
/// first two lines and none after the third. Writing it anew (not appending) keeps a second
/// "Apply" from joining the old third line to the new first one.
void write_spectrum_input(std::string_view windows_path, std::string_view period);

}  // namespace rodeda
