#include "spectrum/history.h"

#include <regex>

#include "spectrum/dulm_error.h"
#include "spectrum/text_lines.h"

namespace spectrum {

bool parse_npts_dt(const std::string& line, HeaderCounts& counts) {
  static const std::regex named(R"(^\s*NPTS\s*=\s*([^\s,]+)\s*,?\s*DT\s*=\s*([^\s,]+)\s*(SEC)?\s*,?\s*$)",
                                std::regex::icase);
  static const std::regex trailing(R"(^\s*([^\s,]+)\s*,?\s+([^\s,]+)\s+NPTS\s*,?\s*DT\s*$)",
                                   std::regex::icase);
  std::smatch match;
  if (!std::regex_match(line, match, named) && !std::regex_match(line, match, trailing))
    return false;
  const auto npts = parse_whole(match.str(1));
  const auto dt = parse_real(match.str(2));
  if (!npts || !dt) return false;
  counts = {*npts, *dt};
  return true;
}

History read_history(const std::filesystem::path& path, const std::string& name,
                     int header_lines, std::int64_t max_samples) {
  LineReader reader(path, name);
  std::string header;
  for (int k = 1; k <= header_lines; ++k) {
    auto line = reader.next();
    if (!line)
      throw DulmError(name, reader.line_number() + 1,
                       "the file ends within its " + std::to_string(header_lines) +
                           " header lines");
    header = std::move(*line);
  }
  HeaderCounts counts;
  if (!parse_npts_dt(header, counts))
    throw DulmError(name, reader.line_number(),
                     "expected the number of samples and the interval, as "
                     "\"NPTS=  4000, DT= .01000 SEC\" or \"4000   0.0100   NPTS, DT\"");
  if (counts.npts < 1)
    throw DulmError(name, reader.line_number(),
                     "the number of samples must be at least 1: " + std::to_string(counts.npts));
  if (counts.npts > max_samples)
    throw DulmError(name, reader.line_number(),
                     std::to_string(counts.npts) + " samples are more than the limit of " +
                         std::to_string(max_samples) + " that DULM.inp sets");
  if (!(counts.dt > 0))
    throw DulmError(name, reader.line_number(), "the interval DT must be greater than 0");

  History history;
  history.dt = counts.dt;
  history.samples.reserve(static_cast<std::size_t>(counts.npts));
  const auto npts = static_cast<std::size_t>(counts.npts);
  int last_sample_line = reader.line_number();
  while (auto line = reader.next()) {
    for (std::string_view item : split_items(*line)) {
      if (history.samples.size() == npts)
        throw DulmError(name, reader.line_number(),
                         "more samples than the " + std::to_string(npts) + " that NPTS gives");
      const auto value = parse_real(item);
      if (!value)
        throw DulmError(name, reader.line_number(),
                         "a sample is not a number: \"" + std::string(item) + "\"");
      history.samples.push_back(*value);
      last_sample_line = reader.line_number();
    }
  }
  if (history.samples.size() < npts)
    throw DulmError(name, last_sample_line,
                     "the file ends after " + std::to_string(history.samples.size()) + " of " +
                         std::to_string(npts) + " samples");
  return history;
}

}  // namespace spectrum
