#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace spectrum {

/// An acceleration history at equal intervals, in the PEER AT2 text layout: `header_lines`
/// lines of text, the last giving the number of samples and the interval either as
/// "NPTS=  4000, DT= .01000 SEC" or as "4000   0.0100   NPTS, DT"; then the samples, several
/// to a line, separated by blanks or commas. The grammar is records/'s, shared with eqlin.
struct History {
  double dt = 0;                // s
  std::vector<double> samples;  // as written in the file, times nothing
};

/// The count and interval of a header line in either AT2 form, or false when it is neither.
struct HeaderCounts {
  std::int64_t npts = 0;
  double dt = 0;
};
bool parse_npts_dt(const std::string& line, HeaderCounts& counts);

/// Reads the history at `path`; messages call it `name`. An NPTS above `capacity`, a malformed
/// header or number, too few or too many samples are DulmErrors. `sample_lines`, when given,
/// receives the line of each sample.
History read_history(const std::filesystem::path& path, const std::string& name, int header_lines,
                     std::int64_t capacity, std::vector<int>* sample_lines = nullptr);

}  // namespace spectrum
