/*
 * Builds the path and the three lines of a site's input file, leaving the error for a missing
 * folder to create_text_file.
 */
#include "period/spectrum_input.h"

#include "platform/create_text_file.h"

namespace rodeda {
namespace {

constexpr std::string_view file_names_line = "histor2.th  DULMout.sp";
constexpr std::string_view steps = " 0.01 0.05";
constexpr std::string_view counts_line = "12000 4 1.0000";

std::string periods_line(std::string_view period) {
  std::string line(period);
  line += ' ';
  line += period;
  line += steps;
  return line;
}

}  // namespace

std::string spectrum_input_path(int site) {
  return "c:\\temp\\site" + std::to_string(site) + "\\DULM.inp";
}

void write_spectrum_input(std::string_view windows_path, std::string_view period) {
  platform::TextStream file = platform::create_text_file(windows_path);
  file.write_line(file_names_line);
  file.write_line(periods_line(period));
  file.write(counts_line);
  file.close();
}

}  // namespace rodeda
