// libfreexl gives the numbers and texts of a BIFF workbook but reads a boolean or an error
// value as a number and skips formula cells. This pass reads those cells from the workbook
// stream itself: the compound file's sectors, then the BOOLERR, FORMULA and STRING records of
// each sheet.
#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/workbook_file.h"

namespace platform {
namespace {

using Bytes = std::string;

// Reads a little-endian number and throws when it would pass the end. The four-byte reader is
// built on this one, so it is checked as well.
std::uint16_t u16(const Bytes& b, std::size_t at) {
  if (at + 2 > b.size()) throw std::runtime_error("BIFF record cut short");
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t u32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

// Either of these two values ends a walk through a table; neither is followed as a sector number.
constexpr std::uint32_t end_of_chain = 0xFFFFFFFE;
constexpr std::uint32_t free_sector = 0xFFFFFFFF;

// The streams of a compound file (the container of every BIFF8 .xls).
class CompoundFile {
 public:
  // The order of the steps matters: the allocation table must be complete before a chain can be
  // followed, and the directory must be loaded before its first entry can tell where the mini
  // stream starts.
  explicit CompoundFile(Bytes file) : file_(std::move(file)) {
    // The header fields read below end exactly here: the last of the 109 numbers lies at 0x4C + 4
    // * 108 = 508 and takes four bytes.
    if (file_.size() < 512) throw std::runtime_error("compound file cut short");
    sector_size_ = std::size_t{1} << u16(file_, 0x1E);
    mini_sector_size_ = std::size_t{1} << u16(file_, 0x20);
    mini_cutoff_ = u32(file_, 0x38);
    if (sector_size_ != 512 && sector_size_ != 4096) throw std::runtime_error("bad sector size");
    // The sectors of the allocation table: 109 in the header, the rest in a chain of sectors.
    std::vector<std::uint32_t> fat_sectors;
    for (std::size_t i = 0; i < 109; ++i) fat_sectors.push_back(u32(file_, 0x4C + 4 * i));
    std::uint32_t difat = u32(file_, 0x44);
    for (std::size_t guard = 0; difat != end_of_chain && difat != free_sector; ++guard) {
      // A chain cannot have more sectors than the file holds, so a longer one must loop.
      if (guard > file_.size() / sector_size_) throw std::runtime_error("looping sector table");
      std::size_t base = offset_of(difat);
      // The last four bytes of such a sector link to the next one, which leaves 127 numbers in a
      // sector of 512 bytes.
      std::size_t per_sector = sector_size_ / 4 - 1;
      for (std::size_t i = 0; i < per_sector; ++i) fat_sectors.push_back(u32(file_, base + 4 * i));
      difat = u32(file_, base + 4 * per_sector);
    }
    // The tables are joined in the listed order, so that fat_[n] is the sector that follows sector
    // n.
    for (std::uint32_t sector : fat_sectors) {
      if (sector == free_sector || sector == end_of_chain) continue;
      std::size_t base = offset_of(sector);
      for (std::size_t i = 0; i < sector_size_ / 4; ++i) fat_.push_back(u32(file_, base + 4 * i));
    }
    Bytes mini_fat = chain(u32(file_, 0x3C), fat_, sector_size_, [this](std::uint32_t s) { return sector(s); });
    for (std::size_t i = 0; i + 4 <= mini_fat.size(); i += 4) mini_fat_.push_back(u32(mini_fat, i));
    directory_ = chain(u32(file_, 0x30), fat_, sector_size_, [this](std::uint32_t s) { return sector(s); });
    if (directory_.size() < 128) throw std::runtime_error("no directory");
    // The first directory entry is the root; its start field at 0x74 leads to the stream that
    // holds all the mini sectors.
    mini_stream_ = chain(u32(directory_, 0x74), fat_, sector_size_, [this](std::uint32_t s) { return sector(s); });
  }

  /// The stream of that name in the root storage, if there is one.
  std::optional<Bytes> stream(std::string_view name) const {
    for (std::size_t at = 0; at + 128 <= directory_.size(); at += 128) {
      std::size_t name_bytes = u16(directory_, at + 0x40);
      // Type 2 marks a stream; storages and unused entries are passed over. The name length counts
      // bytes, including the two of the closing zero, so "Workbook" has 18 and the loop below
      // takes its 8 characters.
      if (directory_[at + 0x42] != 2 || name_bytes < 2 || name_bytes > 64) continue;
      std::string entry_name;
      for (std::size_t i = 0; i + 2 < name_bytes; i += 2) entry_name += static_cast<char>(u16(directory_, at + i));
      if (entry_name != name) continue;
      std::uint32_t start = u32(directory_, at + 0x74);
      std::size_t size = u32(directory_, at + 0x78);
      // Streams below the cutoff lie in mini sectors and follow the mini table; the others use
      // ordinary sectors and the main table.
      Bytes data = size < mini_cutoff_
                       ? chain(start, mini_fat_, mini_sector_size_, [this](std::uint32_t s) { return mini_sector(s); })
                       : chain(start, fat_, sector_size_, [this](std::uint32_t s) { return sector(s); });
      // A chain gives whole sectors, so the surplus is cut off: a stream of 5000 bytes in 512-byte
      // sectors arrives as 5120. Fewer bytes than declared means a broken chain.
      if (data.size() < size) throw std::runtime_error("stream cut short");
      data.resize(size);
      return data;
    }
    return std::nullopt;
  }

 private:
  std::size_t offset_of(std::uint32_t sector) const {
    // The header takes the place of one sector before sector 0: with 512-byte sectors, sector 0
    // starts at 512 and sector 3 at 2048.
    std::size_t offset = (static_cast<std::size_t>(sector) + 1) * sector_size_;
    if (offset + sector_size_ > file_.size()) throw std::runtime_error("sector beyond the file");
    return offset;
  }
  Bytes sector(std::uint32_t s) const { return file_.substr(offset_of(s), sector_size_); }
  Bytes mini_sector(std::uint32_t s) const {
    // Unlike the file, the mini stream has no header in front, so mini sector 3 of 64 bytes starts
    // at 192.
    std::size_t offset = static_cast<std::size_t>(s) * mini_sector_size_;
    if (offset + mini_sector_size_ > mini_stream_.size()) throw std::runtime_error("mini sector beyond the stream");
    return mini_stream_.substr(offset, mini_sector_size_);
  }
  // Joins the sectors from `start` on, taking each next number from `table`, while `read` decides
  // whether they come from the file or the mini stream. A start that is already an end mark gives
  // empty data.
  template <typename Read>
  Bytes chain(std::uint32_t start, const std::vector<std::uint32_t>& table, std::size_t unit, Read read) const {
    Bytes data;
    for (std::uint32_t s = start; s != end_of_chain && s != free_sector; s = table.at(s)) {
      // A chain that has gathered more than the whole file must be visiting sectors again, so this
      // ends a loop in the table.
      if (data.size() > file_.size()) throw std::runtime_error("looping sector chain");
      if (s >= table.size()) throw std::runtime_error("sector beyond the table");
      data += read(s);
      (void)unit;
    }
    return data;
  }

  Bytes file_;
  std::size_t sector_size_ = 512;
  std::size_t mini_sector_size_ = 64;
  std::size_t mini_cutoff_ = 4096;
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint32_t> mini_fat_;
  Bytes directory_;
  Bytes mini_stream_;
};

// Writes one to three bytes by the size of the code: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82
// AC.
void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A BIFF8 string of `count` characters at `at`, its option byte first, as UTF-8.
std::string biff_string(const Bytes& b, std::size_t at, std::size_t count) {
  if (at >= b.size()) throw std::runtime_error("BIFF string cut short");
  // Bit 0 of the option byte tells two-byte characters from one-byte ones; a single byte is taken
  // directly as the character code.
  bool wide = (static_cast<unsigned char>(b[at]) & 0x01) != 0;
  std::string text;
  for (std::size_t i = 0, p = at + 1; i < count; ++i) {
    if (wide) {
      append_utf8(text, u16(b, p));
      p += 2;
    } else {
      if (p >= b.size()) throw std::runtime_error("BIFF string cut short");
      append_utf8(text, static_cast<unsigned char>(b[p]));
      p += 1;
    }
  }
  return text;
}

// A code not listed, 0x2A among them, becomes #N/A.
CellError biff_error(unsigned char code) {
  switch (code) {
    case 0x00: return {"#NULL!"};
    case 0x07: return {"#DIV/0!"};
    case 0x0F: return {"#VALUE!"};
    case 0x17: return {"#REF!"};
    case 0x1D: return {"#NAME?"};
    case 0x24: return {"#NUM!"};
    default: return {"#N/A"};
  }
}

constexpr std::uint16_t record_formula = 0x0006;
constexpr std::uint16_t record_eof = 0x000A;
constexpr std::uint16_t record_boundsheet = 0x0085;
constexpr std::uint16_t record_boolerr = 0x0205;
constexpr std::uint16_t record_string = 0x0207;
constexpr std::uint16_t record_bof = 0x0809;

// Reads the boolean, error and formula cells of the sheet whose BOF record is at `at`.
void read_sheet_records(const Bytes& stream, std::size_t at, CellMap& cells) {
  std::optional<std::pair<int, int>> pending_string;  // a formula whose text result follows
  while (at + 4 <= stream.size()) {
    std::uint16_t type = u16(stream, at);
    std::size_t length = u16(stream, at + 2);
    // substr stops at the end of the stream, so `data` can be shorter than `length`. The branches
    // below therefore test data.size().
    Bytes data = stream.substr(at + 4, length);
    at += 4 + length;
    if (type == record_eof) return;
    // Row and column stand at 0 and 2, the value at 6, and byte 7 tells an error code from a
    // boolean.
    if (type == record_boolerr && data.size() >= 8) {
      std::pair<int, int> position{u16(data, 0) + 1, u16(data, 2) + 1};
      auto value = static_cast<unsigned char>(data[6]);
      cells[position] = data[7] != 0 ? CellValue(biff_error(value)) : CellValue(value != 0);
    } else if (type == record_formula && data.size() >= 14) {
      std::pair<int, int> position{u16(data, 0) + 1, u16(data, 2) + 1};
      // A new formula ends the wait for the previous one's text, which would otherwise be stored
      // in the wrong cell.
      pending_string.reset();
      // The result fills bytes 6 to 13. 0xFFFF in its top two bytes marks a result that is not a
      // number, with its kind in byte 6 and a boolean or error value in byte 8.
      if (u16(data, 12) != 0xFFFF) {
        // The low half comes first: 0 followed by 0x3FF00000 is 1.0.
        std::uint64_t bits = static_cast<std::uint64_t>(u32(data, 6)) | static_cast<std::uint64_t>(u32(data, 10)) << 32;
        cells[position] = std::bit_cast<double>(bits);
      } else {
        switch (data[6]) {
          // The text itself comes in a later STRING record, so just the position is kept. Other
          // kinds of record in between leave it waiting.
          case 0: pending_string = position; break;
          case 1: cells[position] = data[8] != 0; break;
          case 2: cells[position] = biff_error(static_cast<unsigned char>(data[8])); break;
          default: cells[position] = std::string(); break;
        }
      }
    } else if (type == record_string && pending_string && data.size() >= 3) {
      // The character count takes bytes 0 and 1, so the option byte that biff_string expects is at
      // 2.
      cells[*pending_string] = biff_string(data, 2, u16(data, 0));
      pending_string.reset();
    }
  }
}

}  // namespace

// Completes `sheets` in place: cells found here replace those of the same position, and the others
// stay as they were.
void add_xls_cell_records(const std::filesystem::path& path, std::vector<SheetData>& sheets) {
  std::ifstream in(path, std::ios::binary);
  CompoundFile file{Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
  std::optional<Bytes> stream = file.stream("Workbook");
  // The stream opens with a BOF record, whose version number follows the four bytes of type and
  // length. For another version, or without this stream, the sheets keep what libfreexl gave.
  if (!stream || u16(*stream, 0) != record_bof || u16(*stream, 4) != 0x0600) return;  // BIFF8 only
  for (std::size_t at = 0; at + 4 <= stream->size();) {
    std::uint16_t type = u16(*stream, at);
    std::size_t length = u16(*stream, at + 2);
    // A BOUNDSHEET record gives the place of the sheet's BOF record in its first four bytes, the
    // length of the name in byte 6 and the name, option byte first, from 7.
    if (type == record_boundsheet && length >= 8) {
      Bytes data = stream->substr(at + 4, length);
      std::string name = biff_string(data, 7, static_cast<unsigned char>(data[6]));
      for (SheetData& sheet : sheets) {
        if (sheet.name == name) read_sheet_records(*stream, u32(data, 0), sheet.cells);
      }
    }
    // This EOF closes the workbook's global part, which lists the sheets; their own records are
    // reached through the offsets above.
    if (type == record_eof) break;
    at += 4 + length;
  }
}

}  // namespace platform
