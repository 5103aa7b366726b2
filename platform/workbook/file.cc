#include "platform/workbook/file.h"

#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/run_time_error.h"
#include "platform/workbook/child_process.h"
#include "platform/workbook/zip.h"

namespace platform {
namespace {

// The compound-file signature that every BIFF .xls starts with.
constexpr std::array<unsigned char, 8> compound_file_signature = {0xD0, 0xCF, 0x11, 0xE0,
                                                                  0xA1, 0xB1, 0x1A, 0xE1};

enum class FileKind { xls, xlsx, ods, other };

// The content decides: a compound file is BIFF; a zip archive is Office Open XML when it holds
// the package's content types and a part under xl/, OpenDocument when it holds content.xml and
// no other mimetype than a spreadsheet's. The zip's sizes are checked on the way.
FileKind kind_of(std::string_view content) {
  // A zip archive's entries are listed and checked before any library reads it: a damaged one,
  // or one that declares sizes over the limits, is refused with what is wrong.
  if (content.size() >= compound_file_signature.size() &&
      std::memcmp(content.data(), compound_file_signature.data(), compound_file_signature.size()) ==
          0) {
    return FileKind::xls;
  }
  if (content.size() < 4 || content.compare(0, 4, "PK\x03\x04") != 0) return FileKind::other;
  const std::vector<ZipEntry> entries = zip_entries(content);
  bool content_types = false, xl_part = false, content_xml = false, spreadsheet_mimetype = true;
  for (const ZipEntry& entry : entries) {
    if (entry.name == "[Content_Types].xml") content_types = true;
    if (entry.name.starts_with("xl/")) xl_part = true;
    if (entry.name == "content.xml") content_xml = true;
    if (entry.name == "mimetype" && entry.method == 0) {
      spreadsheet_mimetype = content.substr(entry.data_offset, entry.compressed_size) ==
                             "application/vnd.oasis.opendocument.spreadsheet";
    }
  }
  if (content_types && xl_part) return FileKind::xlsx;
  if (content_xml && spreadsheet_mimetype) return FileKind::ods;
  return FileKind::other;
}

}  // namespace

double serial_date(int year, int month, int day, int hour, int minute, double second) {
  using namespace std::chrono;
  sys_days date =
      year_month_day{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                     std::chrono::day(static_cast<unsigned>(day))};
  sys_days origin = year_month_day{std::chrono::year(1899), December, std::chrono::day(30)};
  return static_cast<double>((date - origin).count()) +
         (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

std::vector<SheetData> read_workbook_file(const std::filesystem::path& path,
                                          std::string_view shown_path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    throw RunTimeError(ErrorNumber::file_not_found, std::string(shown_path));
  }
  // Refused before it is read: a larger file would take its size in memory and more.
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && size > max_workbook_bytes) {
    throw RunTimeError(ErrorNumber::application_defined,
                       "The workbook is larger than the " +
                           std::to_string(max_workbook_bytes >> 20) +
                           " MB that a workbook may have (" + std::to_string(size >> 20) + " MB)",
                       std::string(shown_path));
  }
  std::ifstream in(path, std::ios::binary);
  std::string content;
  if (in.is_open())
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (ec || !in.is_open() || in.bad() || content.size() > max_workbook_bytes) {
    throw RunTimeError(ErrorNumber::path_file_access_error, std::string(shown_path));
  }
  try {
    switch (kind_of(content)) {
      case FileKind::xls:
        return read_xls_content(content);
      case FileKind::xlsx:
        return read_in_child([&path] { return read_xlsx_file(path); });
      case FileKind::ods:
        return read_in_child([&path] { return read_ods_file(path); });
      case FileKind::other:
        break;
    }
  } catch (const std::exception& e) {
    throw RunTimeError(ErrorNumber::application_defined,
                       std::string("The workbook cannot be read: ") + e.what(),
                       std::string(shown_path));
  }
  throw RunTimeError(ErrorNumber::application_defined,
                     "The file format or file extension is not valid", std::string(shown_path));
}

}  // namespace platform
