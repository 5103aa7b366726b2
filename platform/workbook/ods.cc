// Reads .ods through liborcus into the workbook's own cells: liborcus parses the file and calls
// this factory for every sheet, string and cell it finds.
#include <orcus/exception.hpp>
#include <orcus/orcus_ods.hpp>
#include <orcus/spreadsheet/import_interface.hpp>

#include <charconv>
#include <memory>
#include <string>

#include "platform/workbook/address.h"
#include "platform/workbook/file.h"

namespace platform {
namespace {

namespace ss = orcus::spreadsheet;

// String pool whose indexes are the ids that Sheet::set_string later looks up. Entries are only
// ever added at the end, so an index once returned stays valid while the pool lives.
class SharedStrings : public ss::iface::import_shared_strings {
 public:
  // Repeats are kept: appending "a" twice to an empty pool returns 0 and then 1, so ids follow the
  // order of the calls.
  std::size_t append(std::string_view s) override {
    strings_.emplace_back(s);
    return strings_.size() - 1;
  }
  // Returns the first equal string's index and adds only a new text; the search is linear in the
  // size of the pool.
  std::size_t add(std::string_view s) override {
    for (std::size_t i = 0; i < strings_.size(); ++i) {
      if (strings_[i] == s) return i;
    }
    return append(s);
  }
  void set_segment_font(std::size_t) override {}
  void set_segment_bold(bool) override {}
  void set_segment_italic(bool) override {}
  void set_segment_font_name(std::string_view) override {}
  void set_segment_font_size(double) override {}
  void set_segment_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                              ss::color_elem_t) override {}
  void append_segment(std::string_view s) override { segments_ += s; }
  // Joins the collected segments into one string, without their formatting. Clearing the buffer
  // keeps this text from becoming the start of the next segmented string.
  std::size_t commit_segments() override {
    std::size_t index = append(segments_);
    segments_.clear();
    return index;
  }

  // An index outside the pool throws std::out_of_range.
  const std::string& at(std::size_t index) const { return strings_.at(index); }

 private:
  std::vector<std::string> strings_;
  std::string segments_;
};

// Declared early because Formula points to a Sheet while Sheet holds a Formula by value.
class Sheet;

// A formula cell: only the value that the file stored for it is kept.
class Formula : public ss::iface::import_formula {
 public:
  explicit Formula(Sheet& sheet) : sheet_(&sheet) {}
  // Each sheet reuses one Formula for its formula cells, so the result is reset here; otherwise a
  // cell without a stored result could take over what the previous one left behind.
  void set_position(ss::row_t row, ss::col_t col) override {
    row_ = row;
    col_ = col;
    result_ = CellValue();
  }
  void set_formula(ss::formula_grammar_t, std::string_view) override {}
  void set_shared_formula_index(std::size_t) override {}
  void set_result_string(std::string_view value) override { result_ = std::string(value); }
  void set_result_value(double value) override { result_ = value; }
  void set_result_bool(bool value) override { result_ = value; }
  void set_result_empty() override { result_ = CellValue(); }
  void commit() override;

 private:
  Sheet* sheet_;
  ss::row_t row_ = 0;
  ss::col_t col_ = 0;
  CellValue result_;
};

// Receives zero-based positions from liborcus and stores them one-based in SheetData::cells. The
// formula member keeps a pointer to this object, so a Sheet must stay at its address; Factory
// holds it through a unique_ptr for that.
class Sheet : public ss::iface::import_sheet {
 public:
  Sheet(SheetData& data, const SharedStrings& strings)
      : data_(&data), strings_(&strings), formula_(*this) {}

  ss::iface::import_formula* get_formula() override { return &formula_; }
  void set_auto(ss::row_t row, ss::col_t col, std::string_view s) override {
    double number = 0;
    // The text is a number only if the parse consumes all of it: "12" is stored as 12, while
    // "12a", " 12" and an empty text stay strings.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), number);
    if (ec == std::errc() && end == s.data() + s.size()) {
      put(row, col, number);
    } else {
      put(row, col, std::string(s));
    }
  }
  void set_string(ss::row_t row, ss::col_t col, ss::string_id_t sindex) override {
    put(row, col, strings_->at(sindex));
  }
  void set_value(ss::row_t row, ss::col_t col, double value) override { put(row, col, value); }
  void set_bool(ss::row_t row, ss::col_t col, bool value) override { put(row, col, value); }
  void set_date_time(ss::row_t row, ss::col_t col, int year, int month, int day, int hour,
                     int minute, double second) override {
    // Dates become plain day counts: 1900-01-01 at 12:00 is stored as 2.5.
    put(row, col, serial_date(year, month, day, hour, minute, second));
  }
  void set_format(ss::row_t, ss::col_t, std::size_t) override {}
  void set_format(ss::row_t, ss::col_t, ss::row_t, ss::col_t, std::size_t) override {}
  // Copies the source cell into the range_size rows below it: with src_row 2 and range_size 3,
  // zero-based rows 3 to 5 are filled. An absent source leaves those rows as they are.
  void fill_down_cells(ss::row_t src_row, ss::col_t src_col, ss::row_t range_size) override {
    auto it = data_->cells.find({src_row + 1, src_col + 1});
    if (it == data_->cells.end()) return;
    CellValue value = it->second;
    for (ss::row_t i = 1; i <= range_size; ++i) put(src_row + i, src_col, value);
  }
  ss::range_size_t get_sheet_size() const override { return {max_rows, max_columns}; }

  // The setters and Formula::commit all store through here. Positions outside the grid are dropped
  // silently, a later value replaces an earlier one, and an empty value erases the cell, so the
  // map holds no empty entries from this path.
  void put(ss::row_t row, ss::col_t col, CellValue value) {
    if (row < 0 || col < 0 || row >= max_rows || col >= max_columns) return;
    if (std::holds_alternative<std::monostate>(value)) {
      data_->cells.erase({row + 1, col + 1});
    } else {
      data_->cells[{row + 1, col + 1}] = std::move(value);
    }
  }

 private:
  SheetData* data_;
  const SharedStrings* strings_;
  Formula formula_;
};

// Defined after Sheet because it needs the complete type. The result is moved out, so set_position
// must come before the next cell's results.
void Formula::commit() {
  sheet_->put(row_, col_, std::move(result_));
}

// Turns the A1 references inside the file (cell positions, merged ranges) into positions.
class ReferenceResolver : public ss::iface::import_reference_resolver {
 public:
  // Accepts "B2" and also "B2:B2", but refuses "B2:C4", whose corners differ.
  ss::src_address_t resolve_address(std::string_view address) override {
    ss::src_range_t range = resolve_range(address);
    if (range.first.row != range.last.row || range.first.column != range.last.column) {
      throw orcus::invalid_arg_error("not a single cell: " + std::string(address));
    }
    return range.first;
  }
  ss::src_range_t resolve_range(std::string_view range) override {
    // parse_address refuses sheet names, so everything up to the last '!' is cut off first.
    if (auto bang = range.rfind('!'); bang != std::string_view::npos) range.remove_prefix(bang + 1);
    std::vector<CellArea> areas;
    try {
      areas = parse_address(range);
    } catch (const std::exception&) {
      // Rethrown as liborcus's own exception type, with the text that failed to parse.
      throw orcus::invalid_arg_error("not a cell range: " + std::string(range));
    }
    // A list such as "A1,C1" parses into two areas, which a single range cannot express.
    if (areas.size() != 1)
      throw orcus::invalid_arg_error("not one cell range: " + std::string(range));
    const CellArea& a = areas.front();
    // One-based areas become zero-based: "B2:C4" gives rows 1 to 3 and columns 1 to 2. The sheet
    // is always 0, since its name was cut off.
    return {{0, a.first_row - 1, a.first_column - 1}, {0, a.last_row - 1, a.last_column - 1}};
  }
};

// Owns all the state of one import. data_ and sheets_ run in parallel, the same index meaning the
// same sheet, and unique_ptr keeps the addresses that each Sheet stores valid while the vectors
// grow.
class Factory : public ss::iface::import_factory {
 public:
  ss::iface::import_reference_resolver* get_reference_resolver(ss::formula_ref_context_t) override {
    return &resolver_;
  }
  ss::iface::import_shared_strings* get_shared_strings() override { return &strings_; }
  // The index argument is ignored: a sheet's position is the order in which it was appended.
  ss::iface::import_sheet* append_sheet(ss::sheet_t, std::string_view name) override {
    data_.push_back(std::make_unique<SheetData>(SheetData{std::string(name), {}}));
    sheets_.push_back(std::make_unique<Sheet>(*data_.back(), strings_));
    return sheets_.back().get();
  }
  ss::iface::import_sheet* get_sheet(std::string_view name) override {
    for (std::size_t i = 0; i < data_.size(); ++i) {
      if (data_[i]->name == name) return sheets_[i].get();
    }
    return nullptr;
  }
  ss::iface::import_sheet* get_sheet(ss::sheet_t index) override {
    return index >= 0 && static_cast<std::size_t>(index) < sheets_.size()
               ? sheets_[static_cast<std::size_t>(index)].get()
               : nullptr;
  }
  void finalize() override {}

  // Moves the contents out in append order, so call it once, after the import has finished.
  std::vector<SheetData> take() {
    std::vector<SheetData> sheets;
    for (auto& data : data_) sheets.push_back(std::move(*data));
    return sheets;
  }

 private:
  ReferenceResolver resolver_;
  SharedStrings strings_;
  std::vector<std::unique_ptr<SheetData>> data_;
  std::vector<std::unique_ptr<Sheet>> sheets_;
};

// The filter keeps a pointer to the factory, so the factory is declared first and destroyed last.
template <typename Filter>
std::vector<SheetData> read_with(const std::filesystem::path& path) {
  Factory factory;
  Filter filter(&factory);
  filter.read_file(path.string());
  return factory.take();
}

}  // namespace

std::vector<SheetData> read_ods_file(const std::filesystem::path& path) {
  std::vector<SheetData> sheets = read_with<orcus::orcus_ods>(path);
  // Must follow the first pass: it finds the sheets by name and overwrites cells already stored in
  // them.
  add_ods_cell_records(path, sheets);
  return sheets;
}

}  // namespace platform
