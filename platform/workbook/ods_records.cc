// liborcus drops some cells of an .ods on its way into the workbook: booleans, error values and
// the texts stored for formulas. This pass reads those cells from content.xml itself, through
// liborcus's zip and XML readers.
#include <orcus/sax_parser.hpp>
#include <orcus/zip_archive.hpp>
#include <orcus/zip_archive_stream.hpp>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/workbook/address.h"
#include "platform/workbook/file.h"

namespace platform {
namespace {

std::string read_part(const orcus::zip_archive& archive, std::string_view name) {
  std::vector<unsigned char> buffer;
  if (!archive.read_file_entry(name, buffer)) return {};
  return std::string(buffer.begin(), buffer.end());
}

template <typename Handler>
void parse_xml(const std::string& xml, Handler& handler) {
  if (xml.empty()) return;
  orcus::sax_parser<Handler> parser(xml.data(), xml.size(), handler);
  parser.parse();
}

// Collects the attributes of the element being opened; liborcus reports them before it.
class AttributeHandler : public orcus::sax_handler {
 public:
  void attribute(const orcus::sax::parser_attribute& attr) {
    attributes_[std::string(attr.ns) + ":" + std::string(attr.name)] = std::string(attr.value);
  }

 protected:
  std::string take(const std::string& qualified_name) {
    auto it = attributes_.find(qualified_name);
    return it == attributes_.end() ? std::string() : it->second;
  }
  void clear() { attributes_.clear(); }
  /// The value of an attribute of this local name under another prefix than `prefix`.
  std::string take_other_than(const std::string& prefix, const std::string& local_name) {
    for (const auto& [qualified, value] : attributes_) {
      if (qualified.ends_with(":" + local_name) && !qualified.starts_with(prefix + ":"))
        return value;
    }
    return {};
  }

 private:
  std::map<std::string, std::string> attributes_;
};

// A repeat count: 1 when absent; beyond the grid it counts as the grid's size, which is all a
// position can use.
long repeat_count(const std::string& text) {
  if (text.empty()) return 1;
  long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range && end == text.data() + text.size() &&
      text.front() != '-')
    return max_rows;
  if (ec != std::errc() || end != text.data() + text.size() || value < 1)
    throw std::runtime_error("a repeat count is \"" + text + "\"");
  return std::min<long>(value, max_rows);
}

// content.xml of an OpenDocument spreadsheet: booleans, error values and formula texts.
class OdsContent : public AttributeHandler {
 public:
  explicit OdsContent(std::vector<SheetData>& sheets) : sheets_(&sheets) {}

  void start_element(const orcus::sax::parser_element& element) {
    if (element.ns == "table" && element.name == "table") {
      std::string name = take("table:name");
      sheet_ = nullptr;
      for (SheetData& sheet : *sheets_) {
        if (sheet.name == name) sheet_ = &sheet;
      }
      row_ = 0;
    } else if (element.ns == "table" && element.name == "table-row") {
      row_repeat_ = repeat_count(take("table:number-rows-repeated"));
      column_ = 0;
    } else if (element.ns == "table" &&
               (element.name == "table-cell" || element.name == "covered-table-cell")) {
      column_repeat_ = repeat_count(take("table:number-columns-repeated"));
      value_type_ = take("office:value-type");
      // LibreOffice marks an error result with its own value type (calcext:value-type).
      calc_type_ = take_other_than("office", "value-type");
      boolean_ = take("office:boolean-value");
      string_value_ = take("office:string-value");
      formula_ = !take("table:formula").empty();
      text_.clear();
      paragraphs_ = 0;
      in_cell_ = true;
    } else if (in_cell_ && element.ns == "text" && element.name == "p") {
      if (paragraphs_++ > 0) text_ += '\n';
    }
    clear();
  }

  void end_element(const orcus::sax::parser_element& element) {
    if (element.ns != "table") return;
    if (element.name == "table-row") {
      // Past the grid nothing is read: the position stops there, and cannot overflow.
      row_ = std::min<long>(row_ + row_repeat_, max_rows);
    } else if (element.name == "table-cell" || element.name == "covered-table-cell") {
      in_cell_ = false;
      std::optional<CellValue> value;
      if (calc_type_ == "error") {
        value = CellError{text_};
      } else if (value_type_ == "boolean") {
        value = boolean_ == "true";
      } else if (formula_ && value_type_ == "string") {
        value = string_value_.empty() ? text_ : string_value_;
      }
      if (value && sheet_ != nullptr && row_ < max_rows) {
        for (long c = 0; c < column_repeat_ && column_ + c < max_columns; ++c) {
          sheet_->cells[{static_cast<int>(row_) + 1, static_cast<int>(column_ + c) + 1}] = *value;
        }
      }
      column_ = std::min<long>(column_ + column_repeat_, max_columns);
    }
  }

  void characters(std::string_view text, bool) {
    if (in_cell_) text_ += text;
  }

 private:
  std::vector<SheetData>* sheets_;
  SheetData* sheet_ = nullptr;
  long row_ = 0;
  long row_repeat_ = 1;
  long column_ = 0;
  long column_repeat_ = 1;
  bool in_cell_ = false;
  std::string value_type_, calc_type_, boolean_, string_value_, text_;
  bool formula_ = false;
  int paragraphs_ = 0;
};

}  // namespace

void add_ods_cell_records(const std::filesystem::path& path, std::vector<SheetData>& sheets) {
  orcus::zip_archive_stream_fd stream(path.c_str());
  orcus::zip_archive archive(&stream);
  archive.load();
  OdsContent content(sheets);
  parse_xml(read_part(archive, "content.xml"), content);
}

}  // namespace platform
