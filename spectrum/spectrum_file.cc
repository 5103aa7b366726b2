/*
 * Builds the spectrum's text in memory and puts a finished text on disk, as two independent steps.
 * run_dulm completes spectrum_text before it calls write_whole_file, so a value that is not finite
 * stops the run before the disk is touched.
 */
#include "spectrum/spectrum_file.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "spectrum/dulm_error.h"

namespace spectrum {

namespace {

void append_number(std::string& line, double value, std::chars_format format, int precision) {
  // With at most 10 digits the longest finite result, such as -1.234567891e-308, takes 17
  // characters, so the buffer cannot run out.
  char text[48];
  const auto end = std::to_chars(text, text + sizeof text, value, format, precision).ptr;
  line.append(text, end);
}

}  // namespace

std::string spectrum_text(const std::vector<SpectrumPoint>& points) {
  for (const SpectrumPoint& point : points) {
    for (double value : {point.period, point.sd, point.psv, point.psa}) {
      if (!std::isfinite(value)) throw std::invalid_argument("a spectrum value is not finite");
    }
  }
  std::string text = std::string(spectrum_caption) + "\r\n";
  for (const SpectrumPoint& point : points) {
    // 10 significant digits show 0.03 as 0.03 although 3 * 0.01 is a hair above it.
    append_number(text, point.period, std::chars_format::general, 10);
    for (double value : {point.sd, point.psv, point.psa}) {
      text += ' ';
      append_number(text, value, std::chars_format::scientific, 6);
    }
    text += "\r\n";
  }
  return text;
}

void write_whole_file(const std::filesystem::path& path, const std::string& name,
                      const std::string& text) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw DulmError(name, "cannot be written (" + temporary.string() + ")");
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Buffered text may reach the disk only at the close, so the stream is tested after it; a full
    // disk can first show here.
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      throw DulmError(name, "cannot be written (" + temporary.string() + ")");
    }
  }
  std::error_code ec;
  // The temporary file lies in the same folder, so the rename stays within one file system and
  // needs no copy.
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw DulmError(name, "cannot be written: " + ec.message());
  }
}

}  // namespace spectrum
