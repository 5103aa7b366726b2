/*
 * Keeps one open workbook in memory and carries out selecting, copying, pasting and saving on it.
 * Open reads a file into a Workbook, which owns its sheets, and makes the first sheet active.
 * Ranges are light handles that point to the application and a sheet: Copy puts a block of values
 * in the application, and Paste writes that block at the active selection of the sheet it is
 * called on. Ranges and sheet references must not be used after another Open, which destroys the
 * former workbook.
 */
#include "platform/workbook/workbook.h"

#include <algorithm>
#include <cctype>

#include "platform/file_names.h"
#include "platform/run_time_error.h"
#include "platform/workbook/file.h"

namespace platform {
namespace {

// One lasting empty value, so that cell() can return a reference for a position that has no stored
// cell.
const CellValue& nothing() {
  static const CellValue empty;
  return empty;
}

// Names of different length are unequal. The casts matter because std::tolower is undefined for a
// negative char, which a non-ASCII byte can be.
bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

[[noreturn]] void fail(std::string message, std::string subject) {
  throw RunTimeError(ErrorNumber::application_defined, std::move(message), std::move(subject));
}

}  // namespace

// The pointers are borrowed, and areas must hold at least one area, since the methods take the
// first without checking.
Range::Range(Application& application, Worksheet& sheet, std::vector<CellArea> areas)
    : application_(&application), sheet_(&sheet), areas_(std::move(areas)) {}

void Range::Select() {
  // Selecting needs the sheet to be active already, so callers call Worksheet::Select first.
  if (application_->active_sheet_ != sheet_)
    fail("Select method of Range class failed", sheet_->Name());
  sheet_->selection_ = areas_;
  const CellArea& first = areas_.front();
  sheet_->active_cell_ =
      CellArea{first.first_row, first.first_column, first.first_row, first.first_column};
}

void Range::Activate() {
  const CellArea& first = areas_.front();
  // Only the top-left cell of the first area is tested: activating E2 within the selection
  // C2,E2:H2 keeps both areas.
  bool inside = std::ranges::any_of(sheet_->selection_, [&](const CellArea& area) {
    return area.contains(first.first_row, first.first_column);
  });
  if (!inside) {
    Select();
    return;
  }
  sheet_->active_cell_ =
      CellArea{first.first_row, first.first_column, first.first_row, first.first_column};
}

void Range::Copy() {
  // Sorting works on a copy, so Areas() and the indexing of operator() keep the order in which the
  // areas were given.
  std::vector<CellArea> areas = areas_;
  // Both ends must agree: A1:A2 and C1:C3 start in one row but end in different ones, and so do
  // not count.
  const bool one_row = std::ranges::all_of(areas, [&](const CellArea& a) {
    return a.first_row == areas.front().first_row && a.last_row == areas.front().last_row;
  });
  const bool one_column = std::ranges::all_of(areas, [&](const CellArea& a) {
    return a.first_column == areas.front().first_column &&
           a.last_column == areas.front().last_column;
  });
  if (!one_row && !one_column) {
    fail("This action won't work on multiple selections", sheet_->Name());
  }
  // The areas are held one after another along an axis: across the columns when they share
  // their rows (a single area does), down the rows otherwise.
  std::ranges::sort(areas, {}, one_row ? &CellArea::first_column : &CellArea::first_row);
  Application::HeldCells held{};
  // The shared dimension is fixed here, and the other starts at 0 and grows by each area. For
  // C2,E2:H2 that gives 1 row and 0 + 1 + 4 = 5 columns.
  held.rows = one_row ? areas.front().rows() : 0;
  held.columns = one_row ? 0 : areas.front().columns();
  for (const CellArea& a : areas)
    (one_row ? held.columns : held.rows) += one_row ? a.columns() : a.rows();
  held.values.resize(static_cast<std::size_t>(held.rows) * static_cast<std::size_t>(held.columns));
  int offset = 0;  // along the axis
  for (const CellArea& a : areas) {
    for (int r = 0; r < a.rows(); ++r) {
      for (int c = 0; c < a.columns(); ++c) {
        const int row = one_row ? r : offset + r;
        const int column = one_row ? offset + c : c;
        // For C2,E2:H2 the second area starts at offset 1, so E2 goes to column 1 of the block and
        // H2 to column 4.
        held.at(row, column) = sheet_->cell(a.first_row + r, a.first_column + c);
      }
    }
    offset += one_row ? a.columns() : a.rows();
  }
  // The block replaces the former one only once it is complete, so a copy that throws leaves the
  // earlier cells held. It contains values, not references: later changes to the source do not
  // reach the paste.
  application_->held_ = std::move(held);
}

// The indexes may go beyond the area, but a position off the sheet makes cell() throw.
const CellValue& Range::operator()(int row, int column) const {
  const CellArea& first = areas_.front();
  return sheet_->cell(first.first_row + row - 1, first.first_column + column - 1);
}

Worksheet::Worksheet(Application& application, SheetData data)
    : application_(&application), data_(std::move(data)) {}

// Only the active sheet changes; the selection and active cell stored in each sheet stay as they
// were.
void Worksheet::Select() {
  application_->active_sheet_ = this;
}

void Worksheet::Paste() {
  // Both checks come before the first write, so a refused paste changes no cell. The held block is
  // not released, and the same copy can be pasted again.
  if (!application_->held_) fail("Paste method of Worksheet class failed", Name());
  const Application::HeldCells& held = *application_->held_;
  const CellArea& target = selection_.front();
  // The last row is first + rows - 1: 5 rows pasted at row 13 end at row 17, and a block that ends
  // exactly on the last row still fits.
  if (target.first_row + held.rows - 1 > max_rows ||
      target.first_column + held.columns - 1 > max_columns) {
    fail("Paste method of Worksheet class failed", Name());
  }
  for (int r = 0; r < held.rows; ++r) {
    for (int c = 0; c < held.columns; ++c) {
      // Empty held cells are written too, which erases what the target had there.
      set_cell(target.first_row + r, target.first_column + c, held.at(r, c));
    }
  }
  selection_ = {CellArea{target.first_row, target.first_column, target.first_row + held.rows - 1,
                         target.first_column + held.columns - 1}};
  active_cell_ =
      CellArea{target.first_row, target.first_column, target.first_row, target.first_column};
}

// The path is passed twice: mapped, as the place to write, and as given, for messages. FullName
// still gives the path that was opened.
void Worksheet::SaveAs(std::string_view windows_path) {
  write_xlsx_file(application_->ActiveWorkbook().sheet_data(), map_windows_path(windows_path),
                  windows_path);
}

// Positions off the grid throw, naming the place as in "Sheet1!R0C1", while a position on the grid
// without a stored cell gives the shared empty value.
const CellValue& Worksheet::cell(int row, int column) const {
  if (row < 1 || row > max_rows || column < 1 || column > max_columns) {
    throw RunTimeError(ErrorNumber::application_defined,
                       Name() + "!R" + std::to_string(row) + "C" + std::to_string(column));
  }
  auto it = data_.cells.find({row, column});
  return it == data_.cells.end() ? nothing() : it->second;
}

// The map stores no empty cells, so writing an empty value removes the entry. The position must
// lie on the grid; Paste checks its whole block beforehand.
void Worksheet::set_cell(int row, int column, CellValue value) {
  if (std::holds_alternative<std::monostate>(value)) {
    data_.cells.erase({row, column});
  } else {
    data_.cells[{row, column}] = std::move(value);
  }
}

Workbook::Workbook(Application& application, std::string path, std::vector<SheetData> sheets)
    : path_(std::move(path)) {
  for (SheetData& sheet : sheets) {
    // Each sheet is allocated on its own so that its address stays fixed: Range and the
    // application keep plain pointers to it.
    sheets_.push_back(std::make_unique<Worksheet>(application, std::move(sheet)));
  }
}

Worksheet& Workbook::Worksheets(std::string_view name) {
  for (auto& sheet : sheets_) {
    if (same_name(sheet->Name(), name)) return *sheet;
  }
  throw RunTimeError(ErrorNumber::subscript_out_of_range, std::string(name));
}

// The pointers are in file order and borrowed from the sheets, so they last only as long as this
// workbook.
std::vector<const SheetData*> Workbook::sheet_data() const {
  std::vector<const SheetData*> data;
  for (const auto& sheet : sheets_) data.push_back(&sheet->data());
  return data;
}

Workbook& WorkbookCollection::Open(std::string_view windows_path) {
  // Reading comes first, so a file that cannot be read leaves the open workbook, its active sheet
  // and the held cells untouched.
  std::vector<SheetData> sheets = read_workbook_file(map_windows_path(windows_path), windows_path);
  if (sheets.empty()) fail("The workbook holds no sheet", std::string(windows_path));
  Application& app = *application_;
  // This destroys the former workbook, and the old active_sheet_ points to nothing valid until the
  // next statement sets it.
  app.workbook_ = std::make_unique<Workbook>(app, std::string(windows_path), std::move(sheets));
  app.active_sheet_ = &app.workbook_->Worksheets(app.workbook_->sheet_data().front()->name);
  // Cells copied from the former workbook cannot be pasted into the new one.
  app.held_.reset();
  return *app.workbook_;
}

Application::Application() = default;

Workbook& Application::ActiveWorkbook() {
  if (!workbook_) fail("Object variable not set: no workbook is open", "ActiveWorkbook");
  return *workbook_;
}

Worksheet& Application::ActiveSheet() {
  // Called for its error alone. Open sets the workbook and the active sheet together, so the
  // pointer is set whenever this returns.
  ActiveWorkbook();
  return *active_sheet_;
}

Range Application::Range(std::string_view address) {
  Worksheet& sheet = ActiveSheet();
  // Inside Application the plain name Range means this method, so the class needs its namespace.
  return platform::Range(*this, sheet, parse_address(address));
}

Range Application::Selection() {
  Worksheet& sheet = ActiveSheet();
  // The new Range gets its own copy of the areas, so selecting something else later does not
  // change it.
  return platform::Range(*this, sheet, sheet.selection());
}

void Application::CutCopyMode(bool on) {
  // Passing true does nothing: only Copy can start a pending copy.
  if (!on) held_.reset();
}

}  // namespace platform
