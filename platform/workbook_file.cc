/*
 * Reads a workbook file into sheets by looking at its content, not its extension, and handing the
 * path to the reader for that format. The whole file is loaded first to detect its kind; the
 * chosen reader then gets the path, not the loaded bytes. A missing file, an unreadable one and an
 * unrecognised or damaged one each end in a RunTimeError that carries the path as shown to the
 * user. The date conversion here serves the readers that get dates in parts.
 */
#include "platform/workbook_file.h"

#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include <orcus/format_detection.hpp>

#include "platform/run_time_error.h"

namespace platform {
namespace {

// The compound-file signature that every BIFF .xls starts with.
constexpr std::array<unsigned char, 8> compound_file_signature = {0xD0, 0xCF, 0x11, 0xE0,
                                                                  0xA1, 0xB1, 0x1A, 0xE1};

enum class FileKind { xls, xlsx, ods, other };

// The compound-file signature settles .xls by itself. The orcus detection is tried just for
// content with a zip signature, and a failure inside it counts as an unknown kind.
FileKind kind_of(const std::string& content) {
  if (content.size() >= compound_file_signature.size() &&
      std::memcmp(content.data(), compound_file_signature.data(), compound_file_signature.size()) == 0) {
    return FileKind::xls;
  }
  if (content.size() < 4 || content.compare(0, 4, "PK\x03\x04") != 0) return FileKind::other;
  try {
    switch (orcus::detect(reinterpret_cast<const unsigned char*>(content.data()), content.size())) {
      case orcus::format_t::xlsx: return FileKind::xlsx;
      case orcus::format_t::ods: return FileKind::ods;
      default: return FileKind::other;
    }
  } catch (const std::exception&) {
    return FileKind::other;
  }
}

}  // namespace

// Counts days from 1899-12-30, with the time as a fraction of a day: 1900-01-01 gives 2, and noon
// on that day 2.5.
double serial_date(int year, int month, int day, int hour, int minute, double second) {
  using namespace std::chrono;
  sys_days date = year_month_day{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                 std::chrono::day(static_cast<unsigned>(day))};
  sys_days origin = year_month_day{std::chrono::year(1899), December, std::chrono::day(30)};
  return static_cast<double>((date - origin).count()) + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

std::vector<SheetData> read_workbook_file(const std::filesystem::path& path,
                                          std::string_view shown_path) {
  std::error_code ec;
  // With an error code passed, a failed query does not throw; it gives false, so it is reported
  // like a missing file or a directory.
  if (!std::filesystem::is_regular_file(path, ec)) {
    throw RunTimeError(ErrorNumber::file_not_found, std::string(shown_path));
  }
  std::ifstream in(path, std::ios::binary);
  std::string content;
  if (in.is_open()) content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.is_open() || in.bad()) {
    throw RunTimeError(ErrorNumber::path_file_access_error, std::string(shown_path));
  }
  try {
    switch (kind_of(content)) {
      case FileKind::xls: return read_xls_file(path);
      case FileKind::xlsx: return read_xlsx_file(path);
      case FileKind::ods: return read_ods_file(path);
      case FileKind::other: break;
    }
  } catch (const RunTimeError&) {
    // A reader's own RunTimeError keeps its number and text; other exceptions fall through to the
    // general refusal below.
    throw;
  } catch (const std::exception&) {
    // A damaged file of a known kind is refused like a file of another kind.
  }
  throw RunTimeError(ErrorNumber::application_defined, "The file format or file extension is not valid",
                     std::string(shown_path));
}

}  // namespace platform
