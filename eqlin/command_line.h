#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace eqlin {

struct CommandLine {
  std::filesystem::path analysis_file;
  std::optional<std::filesystem::path> output_folder;  // default: the file's path, ".out"
  bool verbose = false;
  bool help = false;
  unsigned jobs = 0;  // 0: the processors the process may use, at most 8
};

/// Reads the arguments after the program name; throws InputError for a usage error.
CommandLine parse_command_line(std::span<const std::string> arguments);

/// The usage and every key of the analysis file with its unit and default.
extern const char* const help_text;

}  // namespace eqlin
