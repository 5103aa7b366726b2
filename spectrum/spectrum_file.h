#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "spectrum/response_spectrum.h"

namespace spectrum {

/// The first line of the spectrum file, naming its columns.
inline constexpr const char* spectrum_caption = "# T(s) SD(m) PSV(m/s) PSA(g)";

/// The spectrum file's text: the caption, then one line per period (the period with up to 10
/// significant digits, SD, PSV and PSA with 7), blank-separated, each line ending in CR LF.
/// Only finite numbers are written: any other value is std::invalid_argument.
std::string spectrum_text(const std::vector<SpectrumPoint>& points);

/// Writes `text` to `path` through a temporary file beside it, renamed over `path` when it is
/// complete, so a failed run leaves an existing file as it was. Failures are DulmErrors that
/// call the file `name`.
void write_whole_file(const std::filesystem::path& path, const std::string& name,
                      const std::string& text);

}  // namespace spectrum
