#include "solver/folder_names.h"

#include <algorithm>
#include <system_error>

#include "platform/file_names.h"

namespace tavro {
namespace {

RunFolderNames* current = nullptr;

std::string folded(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return lower;
}

}  // namespace

RunFolderNames::RunFolderNames() {
  current = this;
}

RunFolderNames::~RunFolderNames() {
  if (current == this) current = nullptr;
}

const std::string* RunFolderNames::find(std::string_view name) {
  if (listings_ == 0) {
    ++listings_;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
      std::string entry = it->path().filename().string();
      names_.emplace_back(folded(entry), std::move(entry));
    }
    std::ranges::sort(names_);
  }
  const std::string key = folded(name);
  auto match = std::ranges::lower_bound(names_, key, {}, [](const auto& n) { return n.first; });
  const std::string* first = nullptr;
  for (; match != names_.end() && match->first == key; ++match) {
    if (match->second == name) return &match->second;
    if (first == nullptr) first = &match->second;
  }
  return first;
}

void RunFolderNames::add(std::string name) {
  std::pair<std::string, std::string> entry(folded(name), std::move(name));
  names_.insert(std::ranges::upper_bound(names_, entry), std::move(entry));
}

std::filesystem::path working_file(std::string_view name) {
  if (current == nullptr) return platform::resolve_case(std::filesystem::path(name));
  const std::string* found = current->find(name);
  return found != nullptr ? std::filesystem::path(*found) : std::filesystem::path(name);
}

void list_working_folder_once() {
  static RunFolderNames process_names;
}

void note_created(std::string_view name) {
  // Before the first lookup there is no listing yet: the one taken then holds the file.
  if (current != nullptr && current->listings_ > 0) current->add(std::string(name));
}

}  // namespace tavro
