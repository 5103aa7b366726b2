#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

/// Spells `path` as the file system does, comparing names without regard to ASCII letter case.
/// Each component is looked up in its folder: an exact match wins, otherwise the first name in
/// byte order that matches ignoring case. A component that does not exist, and everything
/// below it, keeps the spelling given.
std::filesystem::path resolve_case(const std::filesystem::path& path);

/// The folder that Windows drive letters map into: the working folder when it is first asked
/// for, unless set_drive_root() chose another.
const std::filesystem::path& drive_root();
void set_drive_root(const std::filesystem::path& root);

/// Maps a Windows path onto this machine and resolves its letter case. "X:\a\b" means
/// <drive root>/x/a/b; a path without a drive letter is taken from the working folder.
/// Backslashes and slashes both separate components.
std::filesystem::path map_windows_path(std::string_view windows_path);

}  // namespace platform
