// Reads an Office Open XML workbook (.xlsx) through liborcus's zip and XML readers: the
// workbook part that the package's relationships name, its sheets in order, the shared strings
// and every cell of each sheet. Part names in relationships are resolved in both forms, relative
// to the part's folder ("worksheets/sheet1.xml") and absolute ("/xl/worksheets/sheet1.xml"); a
// sheet whose part cannot be found is an error, never an empty sheet.
#include <orcus/sax_parser.hpp>
#include <orcus/zip_archive.hpp>
#include <orcus/zip_archive_stream.hpp>

#include <charconv>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/workbook/address.h"
#include "platform/workbook/file.h"

namespace platform {
namespace {

[[noreturn]] void damaged(const std::string& what) {
  throw std::runtime_error(what);
}

std::optional<std::string> read_part(const orcus::zip_archive& archive, const std::string& name) {
  std::vector<unsigned char> buffer;
  if (!archive.read_file_entry(name, buffer)) return std::nullopt;
  return std::string(buffer.begin(), buffer.end());
}

template <typename Handler>
void parse_xml(const std::string& xml, Handler& handler) {
  orcus::sax_parser<Handler> parser(xml.data(), xml.size(), handler);
  parser.parse();
}

// The attributes of the element being opened, by local name; liborcus reports them before it.
class Attributes : public orcus::sax_handler {
 public:
  void attribute(const orcus::sax::parser_attribute& attr) {
    // A namespace declaration is no attribute of the element.
    if (attr.ns == "xmlns" || (attr.ns.empty() && attr.name == "xmlns")) return;
    std::string key = std::string(attr.name);
    // "r:id" and the like: the relationship id is the only prefixed attribute read.
    if (!attr.ns.empty() && attr.name == "id") key = "r:id";
    values_[key] = std::string(attr.value);
  }

 protected:
  std::string take(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? std::string() : it->second;
  }
  bool has(const std::string& name) const { return values_.count(name) != 0; }
  void clear() { values_.clear(); }

 private:
  std::map<std::string, std::string> values_;
};

struct Relationship {
  std::string type;
  std::string target;
};

class RelationshipsPart : public Attributes {
 public:
  std::map<std::string, Relationship> by_id;
  void start_element(const orcus::sax::parser_element& element) {
    if (element.name == "Relationship" && take("TargetMode") != "External")
      by_id[take("Id")] = {take("Type"), take("Target")};
    clear();
  }
  void end_element(const orcus::sax::parser_element&) {}
};

// The folder of a part name, with its slash: "xl/" for "xl/workbook.xml".
std::string folder_of(const std::string& part) {
  auto slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// A relationship's target as a part name: absolute from the package root, or relative to the
// folder of the part that holds the relationship; "." and ".." resolved.
std::string resolve_target(const std::string& source_folder, const std::string& target) {
  std::string path = target.starts_with("/") ? target.substr(1) : source_folder + target;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (part == "..") {
      if (parts.empty()) damaged("the relationship target " + target + " leaves the package");
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string resolved;
  for (const std::string& part : parts) {
    if (!resolved.empty()) resolved += '/';
    resolved += part;
  }
  return resolved;
}

// The relationships of a part, from the .rels part beside it.
std::map<std::string, Relationship> relationships_of(const orcus::zip_archive& archive,
                                                     const std::string& part) {
  std::string folder = folder_of(part);
  std::string name = part.substr(folder.size());
  RelationshipsPart rels;
  if (auto xml = read_part(archive, folder + "_rels/" + name + ".rels")) parse_xml(*xml, rels);
  return rels.by_id;
}

bool type_is(const Relationship& relationship, std::string_view kind) {
  const std::string& type = relationship.type;
  return type.size() > kind.size() && type.ends_with(kind) &&
         type[type.size() - kind.size() - 1] == '/';
}

class WorkbookPart : public Attributes {
 public:
  std::vector<std::pair<std::string, std::string>> sheets;  // name, relationship id
  void start_element(const orcus::sax::parser_element& element) {
    if (element.name == "sheet") {
      if (!has("name") || !has("r:id")) damaged("a sheet of the workbook has no name or part");
      sheets.emplace_back(take("name"), take("r:id"));
    }
    clear();
  }
  void end_element(const orcus::sax::parser_element&) {}
};

// The text of <si> items: <t> directly inside, or inside <r> runs; phonetic runs <rPh> left out.
class SharedStringsPart : public Attributes {
 public:
  std::vector<std::string> strings;
  void start_element(const orcus::sax::parser_element& element) {
    if (element.name == "si") {
      text_.clear();
      in_item_ = true;
    } else if (element.name == "rPh") {
      ++in_phonetic_;
    } else if (element.name == "t") {
      in_text_ = in_item_ && in_phonetic_ == 0;
    }
    clear();
  }
  void end_element(const orcus::sax::parser_element& element) {
    if (element.name == "si") {
      strings.push_back(std::move(text_));
      text_.clear();
      in_item_ = false;
    } else if (element.name == "rPh") {
      if (in_phonetic_ > 0) --in_phonetic_;
    } else if (element.name == "t") {
      in_text_ = false;
    }
  }
  void characters(std::string_view text, bool) {
    if (in_text_) text_ += text;
  }

 private:
  std::string text_;
  bool in_item_ = false;
  bool in_text_ = false;
  int in_phonetic_ = 0;
};

double number_of(const std::string& text, const std::string& where) {
  double value = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin < end && (*begin == ' ' || *begin == '\t' || *begin == '\n' || *begin == '\r'))
    ++begin;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\n' || end[-1] == '\r'))
    --end;
  if (begin < end && *begin == '+') ++begin;
  auto [stop, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || stop != end || begin == end)
    damaged("the cell " + where + " holds \"" + text + "\" where a number belongs");
  return value;
}

// "2020-01-31T12:30:00" and its shorter forms, as a day number.
double date_of(const std::string& text, const std::string& where) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double second = 0;
  int fields = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%lf", &year, &month, &day, &hour,
                           &minute, &second);
  if (fields < 3 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || !(second >= 0 && second < 61))
    damaged("the cell " + where + " holds \"" + text + "\" where a date belongs");
  return serial_date(year, month, day, hour, minute, second);
}

// A worksheet part: <row r="1"><c r="A1" t="s"><v>0</v></c>...</row>, cells in any form.
class SheetPart : public Attributes {
 public:
  SheetPart(SheetData& sheet, const std::vector<std::string>& strings)
      : sheet_(&sheet), strings_(&strings) {}

  void start_element(const orcus::sax::parser_element& element) {
    if (element.name == "sheetData") {
      in_data_ = true;
    } else if (in_data_ && element.name == "row") {
      row_ = has("r") ? index_of(take("r"), max_rows, "row") : row_ + 1;
      column_ = 0;
    } else if (in_data_ && element.name == "c") {
      if (has("r")) {
        std::vector<CellArea> areas;
        try {
          areas = parse_address(take("r"));
        } catch (const std::exception&) {
          damaged("a cell of the sheet " + sheet_->name + " has the position \"" + take("r") +
                  "\"");
        }
        if (areas.size() != 1 || areas[0].first_row != areas[0].last_row ||
            areas[0].first_column != areas[0].last_column)
          damaged("a cell of the sheet " + sheet_->name + " has the position \"" + take("r") +
                  "\"");
        row_ = areas[0].first_row;
        column_ = areas[0].first_column;
      } else {
        if (row_ == 0) row_ = 1;
        ++column_;
      }
      if (row_ < 1 || row_ > max_rows || column_ < 1 || column_ > max_columns)
        damaged("a cell of the sheet " + sheet_->name + " lies outside the grid");
      type_ = take("t");
      value_.clear();
      inline_text_.clear();
      has_value_ = false;
    } else if (in_data_ && element.name == "v") {
      in_value_ = true;
      has_value_ = true;
    } else if (in_data_ && element.name == "is") {
      in_inline_ = true;
      has_value_ = true;
    } else if (in_inline_ && element.name == "rPh") {
      ++in_phonetic_;
    } else if (in_inline_ && element.name == "t") {
      in_text_ = in_phonetic_ == 0;
    }
    clear();
  }

  void end_element(const orcus::sax::parser_element& element) {
    if (element.name == "sheetData") {
      in_data_ = false;
    } else if (element.name == "v") {
      in_value_ = false;
    } else if (element.name == "is") {
      in_inline_ = false;
    } else if (element.name == "rPh") {
      if (in_phonetic_ > 0) --in_phonetic_;
    } else if (element.name == "t") {
      in_text_ = false;
    } else if (in_data_ && element.name == "c") {
      commit();
    }
  }

  void characters(std::string_view text, bool) {
    if (in_value_) value_ += text;
    if (in_text_) inline_text_ += text;
  }

 private:
  int index_of(const std::string& text, int limit, const char* what) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > limit)
      damaged("a " + std::string(what) + " of the sheet " + sheet_->name + " has the number \"" +
              text + "\"");
    return value;
  }

  void commit() {
    if (!has_value_) return;
    std::string where = sheet_->name + "!" + cell_name();
    CellValue value;
    if (type_ == "s") {
      double index = number_of(value_, where);
      if (!(index >= 0 && index < static_cast<double>(strings_->size())) ||
          index != static_cast<double>(static_cast<std::size_t>(index)))
        damaged("the cell " + where + " names a shared string that is missing");
      value = (*strings_)[static_cast<std::size_t>(index)];
    } else if (type_ == "inlineStr") {
      value = inline_text_;
    } else if (type_ == "str") {
      value = value_;
    } else if (type_ == "b") {
      if (value_ != "0" && value_ != "1")
        damaged("the cell " + where + " holds \"" + value_ + "\" where a boolean belongs");
      value = value_ == "1";
    } else if (type_ == "e") {
      value = CellError{value_};
    } else if (type_ == "d") {
      value = date_of(value_, where);
    } else if (type_.empty() || type_ == "n") {
      if (value_.empty()) return;  // <v/>: nothing stored
      value = number_of(value_, where);
    } else {
      damaged("the cell " + where + " has the unknown type \"" + type_ + "\"");
    }
    sheet_->cells[{row_, column_}] = std::move(value);
  }

  std::string cell_name() const {
    std::string letters;
    for (int c = column_; c > 0; c = (c - 1) / 26)
      letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters + std::to_string(row_);
  }

  SheetData* sheet_;
  const std::vector<std::string>* strings_;
  bool in_data_ = false, in_value_ = false, in_inline_ = false, in_text_ = false;
  int in_phonetic_ = 0;
  bool has_value_ = false;
  int row_ = 0;
  int column_ = 0;
  std::string type_, value_, inline_text_;
};

}  // namespace

std::vector<SheetData> read_xlsx_file(const std::filesystem::path& path) {
  orcus::zip_archive_stream_fd stream(path.c_str());
  orcus::zip_archive archive(&stream);
  archive.load();

  // The package's relationships name the workbook part; xl/workbook.xml when they do not.
  std::string workbook_part = "xl/workbook.xml";
  for (const auto& [id, relationship] : relationships_of(archive, "")) {
    if (type_is(relationship, "officeDocument"))
      workbook_part = resolve_target("", relationship.target);
  }
  auto workbook_xml = read_part(archive, workbook_part);
  if (!workbook_xml) damaged("its workbook part " + workbook_part + " is missing");
  WorkbookPart workbook;
  parse_xml(*workbook_xml, workbook);

  const auto relationships = relationships_of(archive, workbook_part);
  const std::string folder = folder_of(workbook_part);
  std::vector<std::string> strings;
  for (const auto& [id, relationship] : relationships) {
    if (!type_is(relationship, "sharedStrings")) continue;
    std::string part = resolve_target(folder, relationship.target);
    auto xml = read_part(archive, part);
    if (!xml) damaged("its shared strings part " + part + " is missing");
    SharedStringsPart shared;
    parse_xml(*xml, shared);
    strings = std::move(shared.strings);
  }

  std::vector<SheetData> sheets;
  for (const auto& [name, id] : workbook.sheets) {
    auto it = relationships.find(id);
    if (it == relationships.end())
      damaged("the sheet " + name + " names the relationship " + id + ", which is missing");
    std::string part = resolve_target(folder, it->second.target);
    auto xml = read_part(archive, part);
    if (!xml) damaged("the part " + part + " of the sheet " + name + " is missing");
    sheets.push_back(SheetData{name, {}});
    // Chart sheets and dialog sheets hold no cells; only worksheets are read.
    if (!type_is(it->second, "worksheet")) continue;
    SheetPart handler(sheets.back(), strings);
    parse_xml(*xml, handler);
  }
  return sheets;
}

}  // namespace platform
