// Workbooks from other writers, damaged workbooks and hostile ones: each is read as it holds, or
// refused with run-time error 1004 saying what is wrong; none may crash, hang or pass as empty.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/run_time_error.h"
#include "platform/workbook/child_process.h"
#include "platform/workbook/file.h"
#include "test_support/temp_folder.h"

namespace platform {
namespace {

using ::testing::StartsWith;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

const std::filesystem::path fixtures = WORKBOOK_FIXTURES;
const std::filesystem::path damaged = DAMAGED_WORKBOOKS;

const CellValue& cell(const std::vector<SheetData>& sheets, const std::string& sheet, int row,
                      int column) {
  static const CellValue empty;
  for (const SheetData& s : sheets) {
    if (s.name != sheet) continue;
    auto it = s.cells.find({row, column});
    return it == s.cells.end() ? empty : it->second;
  }
  throw std::logic_error("no sheet " + sheet);
}

TEST(DamagedWorkbooks, EachIsRefusedSayingWhatIsWrong) {
  struct Case {
    const char* file;
    const char* reason;
  };
  const Case cases[] = {
      // Once a crash inside libfreexl (SIGSEGV): an RK record's length made 255.
      {"segv-byte11535.xls", "the sheet Sheet1 has no end record"},
      // Once a stack-buffer underflow inside libfreexl's text conversion.
      {"damaged-2_572.xls", "the compound file holds no workbook stream"},
      // Once shifts by 64 and by 0x7f06 (undefined); the second was read leniently, 149.25 for
      // 2.05 in site 10's sixth line.
      {"xls_mini_sector_shift64.xls", "the compound file's mini sector shift is 64, not 6"},
      {"ub-shift-minisector.xls", "the compound file's mini sector shift is 32518, not 6"},
      // Once 2.9e9 rows of no columns walked one by one.
      {"xls_rows_4g_cols0.xls", "a record runs past the end of the workbook stream"},
      // Once an allocation of 3.8 GB inside liborcus before it refused the file.
      {"xlsx_zip_declared_4gb.xlsx",
       "its member [Content_Types].xml declares 3664 MB, more than the 256 MB a workbook may "
       "hold"},
      {"cells_missing_part.xlsx",
       "the part xl/worksheets/sheet2.xml of the sheet Second is missing"},
  };
  for (const Case& c : cases) {
    std::filesystem::path path = damaged / c.file;
    if (!std::filesystem::exists(path)) path = fixtures / c.file;
    EXPECT_THAT([&] { read_workbook_file(path, c.file); },
                ThrowsMessage<RunTimeError>(
                    StrEq(std::string("Run-time error '1004': The workbook cannot be read: ") +
                          c.reason + ": " + c.file)))
        << c.file;
  }
}

// liborcus's own parser reads past the end of this content.xml (an unterminated attribute value
// holding &amp;): in the child process that is a refusal whatever the parser does, here a
// malformed-XML error, under AddressSanitizer the child's death.
TEST(DamagedWorkbooks, ALibraryFailureInTheChildIsARefusal) {
  for (const char* file : {"ods_sax_overread.ods"}) {
    EXPECT_THAT([&] { read_workbook_file(damaged / file, file); },
                ThrowsMessage<RunTimeError>(
                    StartsWith("Run-time error '1004': The workbook cannot be read: ")))
        << file;
  }
}

// A repeat count of 2^63 - 1 rows once overflowed the row position: the rows past the grid are
// nothing to read.
TEST(DamagedWorkbooks, RepeatCountsBeyondTheGridAreTheGridsSize) {
  const auto sheets = read_workbook_file(damaged / "ods_repeat_overflow.ods", "r.ods");
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].name, "S");
  EXPECT_THAT(sheets[0].cells, ::testing::IsEmpty());
}

// Each sheet is read from its offset to its end record: two sheet records giving one offset
// would read one stretch twice, and a damaged file could ask for it once for every record.
TEST(DamagedWorkbooks, TwoSheetsAtOneOffsetAreRefused) {
  test_support::ScopedTempDir dir;
  std::string workbook = test_support::read_file(EXAMPLE_WORKBOOK);
  const std::string sheet_record("\x85\x00\x0e\x00", 4);  // BOUNDSHEET of a 6-letter name
  const std::size_t first = workbook.find(sheet_record);
  const std::size_t second = workbook.find(sheet_record, first + 1);
  ASSERT_NE(second, std::string::npos);
  workbook.replace(second + 4, 4, workbook, first + 4, 4);
  test_support::write_file(dir.path() / "copy.xls", workbook);
  EXPECT_THAT([&] { read_workbook_file(dir.path() / "copy.xls", "copy.xls"); },
              ThrowsMessage<RunTimeError>(
                  StrEq("Run-time error '1004': The workbook cannot be read: the sheets Sheet1 "
                        "and Sheet2 lie at one offset: copy.xls")));
}

// Damaged copies of a valid workbook: at every stride a byte set to 0xff, to 0 or with its
// lowest bit flipped, and the file cut there.
std::vector<std::string> damaged_copies(const std::string& original, std::size_t stride) {
  std::vector<std::string> copies;
  for (std::size_t at = 0; at < original.size(); at += stride) {
    for (auto damage : {+[](char) { return '\xff'; }, +[](char) { return '\0'; },
                        +[](char c) { return static_cast<char>(c ^ 1); }}) {
      std::string copy = original;
      copy[at] = damage(copy[at]);
      copies.push_back(std::move(copy));
    }
    copies.push_back(original.substr(0, at));
  }
  return copies;
}

// Damaged copies are the common case (a truncated download, a bad disk): each is read or
// refused as 1004 saying what is wrong, never a crash.
TEST(DamagedWorkbooks, DamagedCopiesOfValidWorkbooksAreReadOrRefused) {
  test_support::ScopedTempDir dir;
  struct Source {
    std::filesystem::path file;
    std::size_t stride;
  };
  for (const Source& source :
       {Source{EXAMPLE_WORKBOOK, 211}, Source{fixtures / "realistic.xls", 23},
        Source{fixtures / "realistic.xlsx", 331}, Source{fixtures / "realistic.ods", 197}}) {
    int refused = 0;
    for (const std::string& copy :
         damaged_copies(test_support::read_file(source.file), source.stride)) {
      test_support::write_file(dir.path() / "copy", copy);
      try {
        read_workbook_file(dir.path() / "copy", "copy");
      } catch (const RunTimeError& e) {
        ++refused;
        EXPECT_EQ(e.number(), ErrorNumber::application_defined) << e.what();
        EXPECT_THAT(
            e.what(),
            ::testing::AnyOf(StartsWith("Run-time error '1004': The workbook cannot be read: "),
                             StartsWith("Run-time error '1004': The file format or file "
                                        "extension is not valid")));
      }
    }
    EXPECT_GT(refused, 0) << source.file;
  }
}

// The example's own workbook walked closely, in memory: the BIFF8 reader only ever says what
// is wrong (std::runtime_error), whatever byte is damaged.
TEST(DamagedWorkbooks, EverySeventhByteOfTheExampleDamagedIsReadOrRefused) {
  int refused = 0, read = 0;
  for (const std::string& copy : damaged_copies(test_support::read_file(EXAMPLE_WORKBOOK), 7)) {
    try {
      read_xls_content(copy);
      ++read;
    } catch (const std::runtime_error&) {
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(read, 0);
}

// openpyxl writes absolute part names in workbook.xml.rels ("/xl/worksheets/sheet1.xml"); they
// once read as eleven empty sheets.
TEST(WorkbookReaders, AnOpenpyxlWorkbookWithAbsolutePartNamesReadsAsTheOriginal) {
  const auto original = read_workbook_file(EXAMPLE_WORKBOOK, "darnivo.xls");
  const auto saved = read_workbook_file(damaged / "openpyxl-absolute-targets.xlsx", "x");
  ASSERT_EQ(saved.size(), original.size());
  for (std::size_t i = 0; i < saved.size(); ++i) {
    EXPECT_EQ(saved[i].name, original[i].name);
    EXPECT_EQ(saved[i].cells, original[i].cells) << saved[i].name;
  }
}

TEST(WorkbookReaders, InlineStringsLongTextsAndNonAsciiTexts) {
  const auto inline_strings = read_workbook_file(damaged / "inline-string-G1.xlsx", "x");
  EXPECT_EQ(cell(inline_strings, "Sheet2", 1, 7), CellValue(std::string("yyyyy")));

  const auto long_master = read_workbook_file(damaged / "text10000-masterD3.xls", "x");
  const auto& d3 = std::get<std::string>(cell(long_master, "Sheet1", 3, 4));
  EXPECT_EQ(d3.size(), 10000u);
  const auto long_site = read_workbook_file(damaged / "text16000-Sheet3G2.xls", "x");
  const auto& g2 = std::get<std::string>(cell(long_site, "Sheet3", 2, 7));
  EXPECT_EQ(g2.size(), 16000u);

  const auto non_ascii = read_workbook_file(damaged / "non-ascii.xls", "x");
  EXPECT_EQ(cell(non_ascii, "Sheet2", 1, 7), CellValue(std::string("\u00e9 \u00dc \u20ac")));
}

TEST(DamagedWorkbooks, AWorkbookOverTheLimitIsRefusedBeforeItIsRead) {
  test_support::ScopedTempDir dir;
  const auto path = dir.path() / "huge.xlsx";
  test_support::write_file(path, "PK\x03\x04");
  std::filesystem::resize_file(path, (std::uintmax_t{300} << 20) + 5);  // sparse: no disk used
  EXPECT_THAT([&] { read_workbook_file(path, "d:\\huge.xlsx"); },
              ThrowsMessage<RunTimeError>(
                  StrEq("Run-time error '1004': The workbook is larger than the 256 MB that a "
                        "workbook may have (300 MB): d:\\huge.xlsx")));
}

TEST(ReadInChild, GivesTheSheetsOrSaysHowTheReaderFailed) {
  const std::vector<SheetData> sheets = read_in_child([] {
    return std::vector<SheetData>{
        {"One", {{{1, 1}, 2.5}, {{1, 2}, std::string("t\0x", 3)}, {{2, 1}, true}}},
        {"Two", {{{3, 4}, CellError{"#N/A"}}}},
        {"", {}}};
  });
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(sheets[0].cells,
            (CellMap{{{1, 1}, 2.5}, {{1, 2}, std::string("t\0x", 3)}, {{2, 1}, true}}));
  EXPECT_EQ(sheets[1].cells, (CellMap{{{3, 4}, CellError{"#N/A"}}}));

  auto fails_with = [](const std::function<std::vector<SheetData>()>& read, ChildLimits limits,
                       const std::string& message) {
    EXPECT_THAT([&] { read_in_child(read, limits); },
                ThrowsMessage<std::runtime_error>(StrEq(message)));
  };
  fails_with([]() -> std::vector<SheetData> { throw std::runtime_error("bad part"); }, {},
             "bad part");
  fails_with(
      []() -> std::vector<SheetData> {
        ::raise(SIGSEGV);
        return {};
      },
      {}, "its reader died of SIGSEGV");
  fails_with([]() -> std::vector<SheetData> { std::abort(); }, {}, "its reader died of SIGABRT");
  fails_with(
      []() -> std::vector<SheetData> {
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
      },
      ChildLimits{.wall_seconds = 1}, "its reader took more than 1 s");
}

TEST(ReadInChild, ALibrarysMessageBecomesOneReadableLine) {
  struct Case {
    std::string text, reason;
  };
  const std::string long_text(300, 'x');
  for (const Case& c : std::vector<Case>{
           {"element <\x01\xc3\xa9:p> expected, but <text:p> encountered.\n\ncurrent element "
            "stack:\n\n  - <text:p>\n",
            "element <?"
            "??:p> expected, but <text:p> encountered."},
           {"malformed_xml_error: malformed_xml_error: mis-matching closing element. (offset=-1) "
            "(offset=-1)",
            "malformed_xml_error: mis-matching closing element. (offset=-1)"},
           {"zip error: a\tb  c (offset=5)", "zip error: a b c (offset=5)"},
           {"\n\nafter blank lines", "after blank lines"},
           {long_text, long_text.substr(0, 197) + "..."},
           {"\x02\n", "?"},
           {"", "its reader failed"},
       })
    EXPECT_EQ(readable_reason(c.text), c.reason) << c.text;
}

TEST(DamagedWorkbooks, ALibrarysMultiLineMessageIsReportedOnOneLine) {
  // A damaged .ods on which liborcus's message runs over five lines, with a control byte.
  EXPECT_THAT([] { read_workbook_file(damaged / "ods_multiline_message.ods", "d:\\w.ods"); },
              ThrowsMessage<RunTimeError>(
                  StrEq("Run-time error '1004': The workbook cannot be read: element <???:?"
                        "?> "
                        "expected, but <text:p> encountered.: d:\\w.ods")));
}

}  // namespace
}  // namespace platform
