#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavro {

/// The names in the working folder, listed once for a run. A run opens some fifty files, most of
/// them new ones; looking each up in a listing of its own (platform::resolve_case) reads the
/// folder once per file, as it fills up, at a cost that grows with the square of the file count.
/// While a RunFolderNames lives, the solver's files are looked up in its listing, taken at the
/// first lookup, to which the files the run creates are added; without one, each lookup lists
/// the folder (the tests of single routines).
class RunFolderNames {
 public:
  RunFolderNames();
  ~RunFolderNames();
  RunFolderNames(const RunFolderNames&) = delete;
  RunFolderNames& operator=(const RunFolderNames&) = delete;

  /// How many times the folder was read: once at most.
  int listings() const { return listings_; }

 private:
  friend std::filesystem::path working_file(std::string_view name);
  friend void note_created(std::string_view name);

  const std::string* find(std::string_view name);
  void add(std::string name);

  // Every name, with its letters folded to lower case, in the order of (folded, name): the
  // names that match one another ignoring case lie together, the first in byte order first.
  std::vector<std::pair<std::string, std::string>> names_;
  int listings_ = 0;
};

/// The file of the working folder that `name` means: the name itself when it is there, otherwise
/// the first name in byte order that matches it ignoring ASCII letter case, otherwise `name`.
std::filesystem::path working_file(std::string_view name);

/// Tells the run's listing that the run has just created the file `name` in the working folder.
void note_created(std::string_view name);

/// Makes one listing, alive to the end of the process, the run's: a process of Tavro is one run.
void list_working_folder_once();

}  // namespace tavro
