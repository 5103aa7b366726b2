#pragma once

#include <string_view>

#include "platform/text_stream.h"

namespace platform {

/// Creates the text file that the Windows path names, replacing an existing one, as the script
/// runtime's CreateTextFile with overwriting does: the stream starts on an empty file.
/// Folder missing: 76 "Path not found"; a file that cannot be created: 75 "Path/File access
/// error"; both name the path.
TextStream create_text_file(std::string_view windows_path);

}  // namespace platform
