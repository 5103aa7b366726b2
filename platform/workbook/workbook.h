#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/workbook/address.h"
#include "platform/workbook/cell.h"

namespace platform {

class Application;
class Worksheet;

/// Cells of one sheet named by an A1-style address, as the object model's Range gives them.
class Range {
 public:
  Range(Application& application, Worksheet& sheet, std::vector<CellArea> areas);

  /// Makes these cells the sheet's selection, the top-left cell of the first area active.
  void Select();
  /// With a cell inside the selection only the active cell moves; otherwise the cell becomes
  /// the selection.
  void Activate();
  /// Holds these cells for the next paste. Areas of one row (or one column) are held side by
  /// side, left to right (top to bottom); other multiple areas are run-time error 1004.
  void Copy();
  /// The cell at (row, column), both counted from 1 at the first area's top-left.
  const CellValue& operator()(int row, int column) const;

  const std::vector<CellArea>& Areas() const { return areas_; }

 private:
  Application* application_;
  Worksheet* sheet_;
  std::vector<CellArea> areas_;
};

/// One named sheet of the open workbook, with its own selection and active cell.
class Worksheet {
 public:
  Worksheet(Application& application, SheetData data);
  Worksheet(const Worksheet&) = delete;
  Worksheet& operator=(const Worksheet&) = delete;

  const std::string& Name() const { return data_.name; }
  /// Makes this the active sheet.
  void Select();
  /// Pastes the held cells with their top-left at the selection's top-left cell; the pasted
  /// cells become the selection. Nothing held is run-time error 1004.
  void Paste();
  /// Writes the whole workbook, every sheet's values, as Office Open XML under the Windows path.
  void SaveAs(std::string_view windows_path);

  const CellValue& cell(int row, int column) const;
  void set_cell(int row, int column, CellValue value);
  const SheetData& data() const { return data_; }

  const std::vector<CellArea>& selection() const { return selection_; }
  CellArea active_cell() const { return active_cell_; }

 private:
  friend class Range;
  Application* application_;
  SheetData data_;
  std::vector<CellArea> selection_{CellArea{1, 1, 1, 1}};
  CellArea active_cell_{1, 1, 1, 1};
};

/// The open workbook: its sheets in file order.
class Workbook {
 public:
  Workbook(Application& application, std::string path, std::vector<SheetData> sheets);

  const std::string& FullName() const { return path_; }
  /// The sheet of that name, compared without regard to case as the object model does.
  /// Missing: run-time error 9 "Subscript out of range" naming the sheet.
  Worksheet& Worksheets(std::string_view name);
  std::vector<const SheetData*> sheet_data() const;

 private:
  std::string path_;
  std::vector<std::unique_ptr<Worksheet>> sheets_;
};

/// The workbooks of the application; opening one makes it the active workbook.
class WorkbookCollection {
 public:
  explicit WorkbookCollection(Application& application) : application_(&application) {}
  /// Reads the workbook file that the Windows path names, by its content.
  Workbook& Open(std::string_view windows_path);

 private:
  Application* application_;
};

/// The spreadsheet application that the desktop programs drive, in process: one active
/// workbook, its active sheet, that sheet's selection and the cells held for pasting.
class Application {
 public:
  Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  /// The application window; nothing depends on it.
  bool Visible = false;

  WorkbookCollection& Workbooks() { return workbooks_; }
  Workbook& ActiveWorkbook();
  /// A sheet of the active workbook by name (see Workbook::Worksheets).
  Worksheet& Worksheets(std::string_view name) { return ActiveWorkbook().Worksheets(name); }
  Worksheet& ActiveSheet();
  /// Cells of the active sheet; a bad address is run-time error 1004.
  platform::Range Range(std::string_view address);
  /// The active sheet's selection.
  platform::Range Selection();
  /// False ends a pending copy: nothing is held any more. No cell changes.
  void CutCopyMode(bool on);
  bool CutCopyMode() const { return held_.has_value(); }

 private:
  friend class Range;
  friend class Worksheet;
  friend class WorkbookCollection;

  /// Cells held by Copy: a block of values, rows by columns.
  struct HeldCells {
    int rows;
    int columns;
    std::vector<CellValue> values;  // row by row

    /// The cell at (row, column), both counted from 0; the index is formed in std::size_t, as
    /// a whole sheet's cells outnumber an int.
    CellValue& at(int row, int column) {
      return values[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                    static_cast<std::size_t>(column)];
    }
    const CellValue& at(int row, int column) const {
      return const_cast<HeldCells&>(*this).at(row, column);
    }
  };

  WorkbookCollection workbooks_{*this};
  std::unique_ptr<Workbook> workbook_;
  Worksheet* active_sheet_ = nullptr;
  std::optional<HeldCells> held_;
};

}  // namespace platform
