/*
 * Turns Windows paths into paths below the drive root and matches them to names on disk regardless
 * of ASCII letter case. map_windows_path swaps the separators, replaces the drive letter with a
 * folder and passes the result to resolve_case, which looks up one component at a time through
 * find_entry. The drive root is state shared by the whole process and is fixed at first use unless
 * it was set before.
 */
#include "platform/file_names.h"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

namespace platform {
namespace {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

// The entry of `folder` that `name` means, or nothing when there is none.
std::optional<std::string> find_entry(const std::filesystem::path& folder,
                                      const std::string& name) {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as an exact
  // match.
  if (std::filesystem::exists(std::filesystem::symlink_status(folder / name, ec))) return name;
  std::optional<std::string> best;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string candidate = it->path().filename().string();
    // Folder order is unspecified, so the smallest name is kept: of "Site1" and "SITE1", the
    // result is "SITE1".
    if (equal_ignoring_ascii_case(candidate, name) && (!best || candidate < *best)) {
      best = std::move(candidate);
    }
  }
  return best;
}

}  // namespace

std::filesystem::path resolve_case(const std::filesystem::path& path) {
  std::filesystem::path resolved;
  bool exists_so_far = true;
  for (const auto& component : path) {
    std::string name = component.string();
    if (name.empty() || name == "/" || name == "." || name == ".." || !exists_so_far) {
      resolved /= component;
      continue;
    }
    auto entry = find_entry(resolved.empty() ? std::filesystem::path(".") : resolved, name);
    // Once one component is missing, nothing below it can exist, so the rest is added without
    // lookups.
    exists_so_far = entry.has_value();
    resolved /= entry.value_or(name);
  }
  return resolved;
}

namespace {
std::optional<std::filesystem::path>& chosen_root() {
  static std::optional<std::filesystem::path> root;
  return root;
}
}  // namespace

const std::filesystem::path& drive_root() {
  auto& root = chosen_root();
  if (!root) root = std::filesystem::current_path();
  return *root;
}

void set_drive_root(const std::filesystem::path& root) {
  chosen_root() = root;
}

std::filesystem::path map_windows_path(std::string_view windows_path) {
  std::string text(windows_path);
  std::ranges::replace(text, '\\', '/');
  std::filesystem::path mapped;
  bool has_drive = text.size() >= 2 && text[1] == ':' &&
                   ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
  if (has_drive) {
    // Setting bit 0x20 lower-cases an ASCII letter, so "C:" and "c:" share the folder c.
    char letter = static_cast<char>(text[0] | 0x20);
    mapped = drive_root() / std::string(1, letter);
    // Leading slashes must go, because appending an absolute path with /= would replace the drive
    // root.
    std::string_view rest = std::string_view(text).substr(2);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    mapped /= std::string(rest);
  } else {
    mapped = text;
  }
  return resolve_case(mapped);
}

}  // namespace platform
