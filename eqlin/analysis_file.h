#pragma once

#include <filesystem>

#include "eqlin/site_input.h"

namespace eqlin {

/// Reads and checks an analysis file: every key known, of its type and within its range.
/// Throws InputError naming the file, the line and key, and what is wrong.
SiteInput read_analysis_file(const std::filesystem::path& path);

}  // namespace eqlin
