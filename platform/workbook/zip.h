#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// One member of a zip archive, as its central directory and its local header declare it.
struct ZipEntry {
  std::string name;
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::size_t data_offset = 0;  // where its data start in the archive
};

/// The most that an .xlsx or .ods may hold uncompressed, in one member or in all together, and
/// the largest workbook file of any kind.
inline constexpr std::uint64_t max_workbook_bytes = std::uint64_t{256} << 20;

/// The members of the zip archive `archive`, read from its central directory. Every offset and
/// size is checked against the archive, and every declared size against max_workbook_bytes,
/// before anything is read or allocated: an archive that breaks the format, a ZIP64 archive or
/// one over the limit is std::runtime_error saying which.
std::vector<ZipEntry> zip_entries(std::string_view archive);

}  // namespace platform
