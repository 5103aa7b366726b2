/*
 * Lists the members of a zip archive held in memory without unpacking them, and refuses an archive
 * whose structure or declared sizes do not hold together. The end record is searched from the
 * back, it gives the place of the central directory, and each directory entry leads to its local
 * header, against which it is compared. All numbers are read through one bounds-checked helper,
 * and every refusal is a std::runtime_error whose text starts with "it" or "its" or "the", to be
 * read as a statement about the file.
 */
#include "platform/workbook/zip.h"

#include <stdexcept>

namespace platform {
namespace {

[[noreturn]] void refuse(const std::string& what) {
  throw std::runtime_error(what);
}

// Reads a little-endian number of up to four bytes, highest byte first: 50 4B 05 06 becomes
// 0x06054B50. The bounds test subtracts instead of adding, so a huge `at` cannot wrap around and
// pass.
std::uint32_t le(std::string_view b, std::size_t at, int bytes) {
  if (at > b.size() || b.size() - at < static_cast<std::size_t>(bytes))
    refuse("its zip directory is cut short");
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return value;
}

constexpr std::uint32_t local_signature = 0x04034B50;
constexpr std::uint32_t central_signature = 0x02014B50;
constexpr std::uint32_t end_signature = 0x06054B50;
constexpr std::size_t end_record_size = 22;
constexpr std::size_t central_header_size = 46;
constexpr std::size_t local_header_size = 30;
// A 32-bit field holding this value says that the real number stands in a ZIP64 record.
constexpr std::uint32_t zip64_marker = 0xFFFFFFFF;

// Rounds up, so a size one byte over 256 MB shows as "257 MB" and not as the limit it exceeds.
std::string shown_megabytes(std::uint64_t bytes) {
  return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
}

}  // namespace

std::vector<ZipEntry> zip_entries(std::string_view archive) {
  // The end record lies in the last 22 bytes and the comment of up to 65535 bytes after it.
  if (archive.size() < end_record_size) refuse("it is not a complete zip archive");
  std::size_t end = std::string_view::npos;
  std::size_t lowest =
      archive.size() > end_record_size + 0xFFFF ? archive.size() - end_record_size - 0xFFFF : 0;
  // Runs backwards, so the signature nearest the end wins. The decrement happens in the test: for
  // an archive of exactly 22 bytes `at` starts at 1, and the body runs once with 0.
  for (std::size_t at = archive.size() - end_record_size + 1; at-- > lowest;) {
    if (le(archive, at, 4) == end_signature) {
      end = at;
      break;
    }
  }
  if (end == std::string_view::npos) refuse("it has no zip directory");
  const std::uint32_t count = le(archive, end + 10, 2);
  const std::uint32_t directory_size = le(archive, end + 12, 4);
  const std::uint32_t directory_offset = le(archive, end + 16, 4);
  if (count == 0xFFFF || directory_size == zip64_marker || directory_offset == zip64_marker)
    refuse("it is a ZIP64 archive, which a workbook of at most " +
           shown_megabytes(max_workbook_bytes) + " never needs");
  // The directory must lie wholly before the end record. The first test keeps the subtraction in
  // the second from wrapping.
  if (directory_offset > end || end - directory_offset < directory_size)
    refuse("its zip directory lies outside the file");

  std::vector<ZipEntry> entries;
  std::uint64_t total = 0;
  std::size_t at = directory_offset;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (le(archive, at, 4) != central_signature) refuse("its zip directory is damaged");
    ZipEntry entry;
    const std::uint32_t flags = le(archive, at + 8, 2);
    entry.method = static_cast<std::uint16_t>(le(archive, at + 10, 2));
    entry.compressed_size = le(archive, at + 20, 4);
    entry.uncompressed_size = le(archive, at + 24, 4);
    const std::size_t name_length = le(archive, at + 28, 2);
    const std::size_t extra_length = le(archive, at + 30, 2);
    const std::size_t comment_length = le(archive, at + 32, 2);
    const std::uint32_t local_offset = le(archive, at + 42, 4);
    // The read at `at + 42` has already proved that the 46 fixed bytes are there, so the
    // subtraction cannot wrap.
    if (archive.size() - at < central_header_size + name_length)
      refuse("its zip directory is cut short");
    entry.name = std::string(archive.substr(at + central_header_size, name_length));
    // Moves to the next entry before the member is examined; from here on the checks use `entry`
    // and the local header, no longer `at`.
    at += central_header_size + name_length + extra_length + comment_length;
    if (at > archive.size()) refuse("its zip directory is cut short");

    if ((flags & 0x0001) != 0) refuse("its member " + entry.name + " is encrypted");
    if (entry.method != 0 && entry.method != 8)
      refuse("its member " + entry.name + " is compressed by an unknown method");
    if (entry.compressed_size == zip64_marker || entry.uncompressed_size == zip64_marker)
      refuse("its member " + entry.name + " declares a ZIP64 size");
    // The local header repeats the sizes, unless a data descriptor after the data gives them.
    if (le(archive, local_offset, 4) != local_signature)
      refuse("its member " + entry.name + " has no local header");
    // With this flag the local sizes may be zero, so they are not compared with the directory's.
    // They must still respect the limit below.
    const bool sizes_follow = (flags & 0x0008) != 0;
    const std::uint64_t local_compressed = le(archive, local_offset + 18, 4);
    const std::uint64_t local_uncompressed = le(archive, local_offset + 22, 4);
    for (std::uint64_t declared :
         {entry.uncompressed_size, local_uncompressed, entry.compressed_size, local_compressed}) {
      if (declared > max_workbook_bytes)
        refuse("its member " + entry.name + " declares " + shown_megabytes(declared) +
               ", more than the " + shown_megabytes(max_workbook_bytes) + " a workbook may hold");
    }
    if (!sizes_follow && (local_compressed != entry.compressed_size ||
                          local_uncompressed != entry.uncompressed_size))
      refuse("the sizes of its member " + entry.name + " disagree");
    const std::size_t local_name = le(archive, local_offset + 26, 2);
    const std::size_t local_extra = le(archive, local_offset + 28, 2);
    // The name and extra lengths come from the local header, because its extra field may differ in
    // length from the one in the directory.
    entry.data_offset = local_offset + local_header_size + local_name + local_extra;
    if (entry.data_offset > archive.size() ||
        archive.size() - entry.data_offset < entry.compressed_size)
      refuse("the data of its member " + entry.name + " run past the end of the file");
    if (entry.method == 0 && entry.compressed_size != entry.uncompressed_size)
      refuse("the sizes of its member " + entry.name + " disagree");
    // Deflate packs at most 1032 to 1: a larger ratio is a lie about the size.
    if (entry.method == 8 && entry.uncompressed_size / 1032 > entry.compressed_size + 1)
      refuse("its member " + entry.name + " declares more data than its compressed size holds");
    // Each size is already within the limit and the sum is tested after each member, so the 64-bit
    // total cannot overflow.
    total += entry.uncompressed_size;
    if (total > max_workbook_bytes)
      refuse("its members declare more than the " + shown_megabytes(max_workbook_bytes) +
             " uncompressed that a workbook may hold");
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace platform
