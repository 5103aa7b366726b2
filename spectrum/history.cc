#include "spectrum/history.h"

#include <cctype>
#include <string_view>

#include "spectrum/dulm_error.h"
#include "spectrum/text_lines.h"

namespace spectrum {

namespace {

// A cursor over one header line that compares words without regard to letter case.
class HeaderCursor {
 public:
  explicit HeaderCursor(std::string_view text) : text_(text) {}
  void skip_blanks() {
    while (!text_.empty() &&
           (text_.front() == ' ' || text_.front() == '\t' || text_.front() == '\r'))
      text_.remove_prefix(1);
  }
  // Takes `word` (after blanks) when it comes next.
  bool take(std::string_view word) {
    skip_blanks();
    if (text_.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(text_[i])) != word[i]) return false;
    text_.remove_prefix(word.size());
    return true;
  }
  // The next item (after blanks), up to a blank or a comma.
  std::string_view item() {
    skip_blanks();
    std::size_t n = 0;
    while (n < text_.size() && text_[n] != ' ' && text_[n] != '\t' && text_[n] != '\r' &&
           text_[n] != ',')
      ++n;
    const std::string_view result = text_.substr(0, n);
    text_.remove_prefix(n);
    return result;
  }
  bool at_end() {
    skip_blanks();
    return text_.empty();
  }

 private:
  std::string_view text_;
};

bool counts_from(std::string_view npts_text, std::string_view dt_text, HeaderCounts& counts) {
  const auto npts = parse_whole(npts_text);
  const auto dt = parse_real(dt_text);
  if (!npts || !dt) return false;
  counts = {*npts, *dt};
  return true;
}

}  // namespace

bool parse_npts_dt(const std::string& line, HeaderCounts& counts) {
  // "NPTS=  4000, DT= .01000 SEC", the SEC and a comma after it optional.
  HeaderCursor named(line);
  if (named.take("NPTS") && named.take("=")) {
    const std::string_view npts = named.item();
    named.take(",");
    if (!named.take("DT") || !named.take("=")) return false;
    const std::string_view dt = named.item();
    named.take("SEC");
    named.take(",");
    return named.at_end() && counts_from(npts, dt, counts);
  }
  // "4000   0.0100   NPTS, DT"
  HeaderCursor trailing(line);
  const std::string_view npts = trailing.item();
  trailing.take(",");
  const std::string_view dt = trailing.item();
  if (!trailing.take("NPTS")) return false;
  trailing.take(",");
  return trailing.take("DT") && trailing.at_end() && counts_from(npts, dt, counts);
}

History read_history(const std::filesystem::path& path, const std::string& name, int header_lines,
                     std::int64_t capacity, std::vector<int>* sample_lines) {
  LineReader reader(path, name);
  std::string header;
  for (int k = 1; k <= header_lines; ++k) {
    auto line = reader.next();
    if (!line)
      throw DulmError(name, reader.line_number() + 1,
                      "the file ends within its " + std::to_string(header_lines) + " header lines");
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
  if (counts.npts > capacity)
    throw DulmError(name, reader.line_number(),
                    std::to_string(counts.npts) + " samples are more than the " +
                        std::to_string(capacity) + " that DULM can hold");
  if (!(counts.dt > 0))
    throw DulmError(name, reader.line_number(), "the interval DT must be greater than 0");

  History history;
  history.dt = counts.dt;
  history.samples.reserve(static_cast<std::size_t>(counts.npts));
  if (sample_lines != nullptr) sample_lines->reserve(static_cast<std::size_t>(counts.npts));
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
      if (sample_lines != nullptr) sample_lines->push_back(reader.line_number());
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
