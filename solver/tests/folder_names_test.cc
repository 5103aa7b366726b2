// The working folder listed once for a run: names are found as the platform finds them, the files
// the run creates are found in any letter case, and the folder is read once.

#include "solver/folder_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/file_names.h"
#include "solver/output_file.h"
#include "solver/tests/solver_test_support.h"

namespace tavro {
namespace {

using testing::InTempFolder;
using testing::write_file;

TEST(RunFolderNames, FindsEveryNameAsThePlatformDoes) {
  InTempFolder folder;
  for (const char* name : {"Tavro.inp", "TAVRO.OUT", "tavro.out", "p     0.OUT", "extern.TH"}) {
    write_file(folder.path() / name, "x");
  }
  struct Case {
    const char* name;
    const char* found;
  } const cases[] = {
      {"TAVRO.INP", "Tavro.inp"},      // the one match
      {"tavro.out", "tavro.out"},      // the exact match wins
      {"Tavro.Out", "TAVRO.OUT"},      // otherwise the first in byte order
      {"P     0.OUT", "p     0.OUT"},  // blanks are part of the name
      {"EXTERN.TH", "extern.TH"},      // letters of either case on either side
      {"TIME.OUT", "TIME.OUT"},        // none: the name as given
  };
  RunFolderNames names;
  for (const Case& c : cases) {
    EXPECT_EQ(working_file(c.name), std::filesystem::path(c.found)) << c.name;
    EXPECT_EQ(working_file(c.name), platform::resolve_case(c.name)) << c.name;
  }
  EXPECT_EQ(names.listings(), 1);
}

TEST(RunFolderNames, AFileTheRunCreatesIsFoundInAnyLetterCase) {
  InTempFolder folder;
  write_file(folder.path() / "Tavro.inp", "x");
  RunFolderNames names;
  EXPECT_EQ(working_file("TAVRO.INP"), std::filesystem::path("Tavro.inp"));  // listed here
  OutputFile created;
  created.open("New.out");
  EXPECT_EQ(working_file("NEW.OUT"), std::filesystem::path("New.out"));
  EXPECT_EQ(working_file("new.out"), std::filesystem::path("New.out"));
  EXPECT_EQ(names.listings(), 1);
  created.close();
}

TEST(RunFolderNamesDeathTest, OpeningAFileTheRunCreatedUnderAnotherCaseFindsItOpen) {
  auto open_twice = [] {
    InTempFolder folder;
    RunFolderNames names;
    OutputFile first, second;
    first.open("P   100.OUT");
    second.open("p   100.out");
  };
  EXPECT_EXIT(open_twice(), ::testing::ExitedWithCode(1),
              ::testing::HasSubstr("F6415: OPEN(p   100.out)\r\n- file already open"));
}

}  // namespace
}  // namespace tavro
