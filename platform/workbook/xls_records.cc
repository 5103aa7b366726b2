// Reads a BIFF8 workbook (.xls, Excel 97 to 2003) from its bytes: the compound file's sectors,
// the "Workbook" stream, the shared strings and the cell records of every worksheet. Every size,
// count, offset and index read from the file is checked against the file and the format before
// it is used; a file that breaks the format anywhere is refused with what is wrong, never read
// leniently.
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/workbook/file.h"

namespace platform {
namespace {

[[noreturn]] void damaged(const std::string& what) {
  throw std::runtime_error(what);
}

std::uint16_t u16(std::string_view b, std::size_t at) {
  if (at > b.size() || b.size() - at < 2) damaged("a record is cut short");
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t u32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

double f64(std::string_view b, std::size_t at) {
  std::uint64_t bits =
      static_cast<std::uint64_t>(u32(b, at)) | static_cast<std::uint64_t>(u32(b, at + 4)) << 32;
  return std::bit_cast<double>(bits);
}

// Sector numbers with a meaning of their own; every other number above the last sector of the
// file is damage.
constexpr std::uint32_t max_regular_sector = 0xFFFFFFFA;
constexpr std::uint32_t end_of_chain = 0xFFFFFFFE;
constexpr std::uint32_t free_sector = 0xFFFFFFFF;
constexpr std::size_t header_size = 512;
constexpr std::size_t directory_entry_size = 128;

// The streams of a compound file (the container of every BIFF8 .xls).
class CompoundFile {
 public:
  explicit CompoundFile(std::string_view file) : file_(file) {
    if (file_.size() < header_size) damaged("the compound file is shorter than its header");
    if (u16(file_, 0x1C) != 0xFFFE) damaged("the compound file's byte order mark is wrong");
    // Version 3 has 512-byte sectors (shift 9), version 4 4096-byte ones (shift 12); mini
    // sectors are always 64 bytes (shift 6) and streams under 4096 bytes live in them.
    const std::uint16_t version = u16(file_, 0x1A);
    const std::uint16_t sector_shift = u16(file_, 0x1E);
    const std::uint16_t mini_sector_shift = u16(file_, 0x20);
    if (!(version == 3 && sector_shift == 9) && !(version == 4 && sector_shift == 12))
      damaged("the compound file's version " + std::to_string(version) + " and sector shift " +
              std::to_string(sector_shift) + " do not match");
    if (mini_sector_shift != 6)
      damaged("the compound file's mini sector shift is " + std::to_string(mini_sector_shift) +
              ", not 6");
    if (u32(file_, 0x38) != mini_cutoff) damaged("the compound file's mini stream cutoff is wrong");
    sector_size_ = std::size_t{1} << sector_shift;
    // Sector s starts at (s + 1) * sector size: the header fills the first sector's room. The
    // last sector may be cut short by a writer that does not pad the file.
    sector_count_ = file_.size() <= sector_size_
                        ? 0
                        : (file_.size() - sector_size_ + sector_size_ - 1) / sector_size_;

    read_allocation_table();
    directory_ = chain(u32(file_, 0x30), fat_, sector_size_, false);
    if (directory_.size() < directory_entry_size || directory_[0x42] != 5)
      damaged("the compound file has no root entry");
    // The root entry holds the mini stream.
    std::uint64_t mini_stream_size = stream_size(0);
    mini_stream_ = chain(u32(directory_, 0x74), fat_, sector_size_, false);
    if (mini_stream_.size() < mini_stream_size)
      damaged("the compound file's mini stream is cut short");
    mini_stream_.resize(static_cast<std::size_t>(mini_stream_size));
    std::string mini_fat = chain(u32(file_, 0x3C), fat_, sector_size_, false);
    for (std::size_t i = 0; i + 4 <= mini_fat.size(); i += 4) mini_fat_.push_back(u32(mini_fat, i));
  }

  /// The stream of that name (compared without regard to ASCII case) in the root storage.
  std::optional<std::string> stream(std::string_view name) const {
    for (std::size_t at = 0; at + directory_entry_size <= directory_.size();
         at += directory_entry_size) {
      std::size_t name_bytes = u16(directory_, at + 0x40);
      if (directory_[at + 0x42] != 2 || name_bytes < 2 || name_bytes > 64) continue;
      std::string entry_name;
      for (std::size_t i = 0; i + 2 < name_bytes; i += 2) {
        std::uint16_t c = u16(directory_, at + i);
        entry_name += static_cast<char>(c < 0x80 ? c : '?');
      }
      if (!equal_ignoring_case(entry_name, name)) continue;
      std::uint64_t size = stream_size(at);
      std::uint32_t start = u32(directory_, at + 0x74);
      std::string data = size < mini_cutoff ? chain(start, mini_fat_, mini_sector_size, true)
                                            : chain(start, fat_, sector_size_, false);
      if (data.size() < size) damaged("the stream " + std::string(name) + " is cut short");
      data.resize(static_cast<std::size_t>(size));
      return data;
    }
    return std::nullopt;
  }

 private:
  static constexpr std::uint32_t mini_cutoff = 4096;
  static constexpr std::size_t mini_sector_size = 64;

  static bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
      if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
  }

  // A version 3 file keeps only the low 32 bits of a size.
  std::uint64_t stream_size(std::size_t entry) const {
    std::uint64_t size = u32(directory_, entry + 0x78);
    if (sector_size_ == 4096)
      size |= static_cast<std::uint64_t>(u32(directory_, entry + 0x7C)) << 32;
    if (size > file_.size()) damaged("a stream is larger than the file");
    return size;
  }

  void read_allocation_table() {
    // The sectors of the allocation table: the first 109 in the header, the rest in a chain of
    // sectors that each end with the number of the next.
    const std::uint32_t fat_sector_count = u32(file_, 0x2C);
    if (fat_sector_count > sector_count_)
      damaged("the compound file's allocation table is too large");
    std::vector<std::uint32_t> fat_sectors;
    for (std::size_t i = 0; i < 109 && fat_sectors.size() < fat_sector_count; ++i)
      fat_sectors.push_back(u32(file_, 0x4C + 4 * i));
    std::uint32_t difat = u32(file_, 0x44);
    const std::size_t per_sector = sector_size_ / 4 - 1;
    for (std::size_t hops = 0; fat_sectors.size() < fat_sector_count; ++hops) {
      if (hops > sector_count_ || difat >= sector_count_)
        damaged("the compound file's allocation table chain is broken");
      std::size_t base = offset_of(difat);
      for (std::size_t i = 0; i < per_sector && fat_sectors.size() < fat_sector_count; ++i)
        fat_sectors.push_back(u32(file_, base + 4 * i));
      difat = u32(file_, base + 4 * per_sector);
    }
    for (std::uint32_t sector : fat_sectors) {
      if (sector >= sector_count_) damaged("an allocation table sector lies beyond the file");
      std::size_t base = offset_of(sector);
      for (std::size_t i = 0; i < sector_size_ / 4; ++i) fat_.push_back(u32(file_, base + 4 * i));
    }
  }

  std::size_t offset_of(std::uint32_t sector) const {
    if (sector >= sector_count_) damaged("a sector lies beyond the file");
    return (static_cast<std::size_t>(sector) + 1) * sector_size_;
  }

  // The sectors of one chain, `start` first, following `table`; in the mini stream or the file.
  std::string chain(std::uint32_t start, const std::vector<std::uint32_t>& table, std::size_t size,
                    bool mini) const {
    std::string data;
    if (start == free_sector) return data;  // an empty stream
    // A chain holds each sector once: more hops than there are sectors is a loop, found before
    // it has gathered more than the file (the table may have far more entries than sectors).
    const std::size_t sectors = mini ? mini_stream_.size() / size : sector_count_;
    std::size_t hops = 0;
    for (std::uint32_t s = start; s != end_of_chain; s = table[s]) {
      if (s > max_regular_sector || s >= table.size())
        damaged("a sector chain points outside its allocation table");
      if (++hops > sectors) damaged("a sector chain loops");
      if (mini) {
        std::size_t offset = static_cast<std::size_t>(s) * size;
        if (offset >= mini_stream_.size() || mini_stream_.size() - offset < size)
          damaged("a mini sector lies beyond the mini stream");
        data.append(mini_stream_, offset, size);
      } else {
        std::size_t offset = offset_of(s);
        data.append(file_.substr(offset, std::min(size, file_.size() - offset)));
      }
    }
    return data;
  }

  std::string_view file_;
  std::size_t sector_size_ = 512;
  std::size_t sector_count_ = 0;
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint32_t> mini_fat_;
  std::string directory_;
  std::string mini_stream_;
};

// The record stream of a BIFF8 workbook.
constexpr std::uint16_t record_formula = 0x0006;
constexpr std::uint16_t record_eof = 0x000A;
constexpr std::uint16_t record_filepass = 0x002F;
constexpr std::uint16_t record_continue = 0x003C;
constexpr std::uint16_t record_boundsheet = 0x0085;
constexpr std::uint16_t record_mulrk = 0x00BD;
constexpr std::uint16_t record_rstring = 0x00D6;
constexpr std::uint16_t record_sst = 0x00FC;
constexpr std::uint16_t record_labelsst = 0x00FD;
constexpr std::uint16_t record_number = 0x0203;
constexpr std::uint16_t record_label = 0x0204;
constexpr std::uint16_t record_boolerr = 0x0205;
constexpr std::uint16_t record_string = 0x0207;
constexpr std::uint16_t record_rk = 0x027E;
constexpr std::uint16_t record_bof = 0x0809;

constexpr std::uint16_t biff8 = 0x0600;
constexpr std::uint16_t substream_globals = 0x0005;
constexpr std::uint16_t substream_worksheet = 0x0010;
// The format's grid: 65536 rows of 256 columns; and a cell's text holds at most 32767 characters.
constexpr std::uint32_t max_columns = 256;
constexpr std::size_t max_text_length = 32767;

struct Record {
  std::uint16_t type;
  std::string_view data;
  std::size_t next;  // the offset of the record after it
};

Record record_at(std::string_view stream, std::size_t at) {
  std::uint16_t type = u16(stream, at);
  std::size_t length = u16(stream, at + 2);
  if (stream.size() - at - 4 < length) damaged("a record runs past the end of the workbook stream");
  return {type, stream.substr(at + 4, length), at + 4 + length};
}

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Reads BIFF8 strings from a record and the CONTINUE records after it: the characters of one
// string may go on in the next record, which then starts with a new option byte (8 or 16 bits a
// character); everything else simply goes on.
class StringReader {
 public:
  explicit StringReader(std::vector<std::string_view> parts) : parts_(std::move(parts)) {}

  bool at_end() {
    skip_empty();
    return part_ == parts_.size();
  }
  std::uint8_t byte() {
    skip_empty();
    if (part_ == parts_.size()) damaged("a string runs past its records");
    return static_cast<std::uint8_t>(parts_[part_][at_++]);
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | byte() << 8); }
  std::uint32_t u32() { return u16() | static_cast<std::uint32_t>(u16()) << 16; }
  void skip(std::size_t count) {
    while (count > 0) {
      skip_empty();
      if (part_ == parts_.size()) damaged("a string runs past its records");
      std::size_t step = std::min(count, parts_[part_].size() - at_);
      at_ += step;
      count -= step;
    }
  }

  /// A string with a 16-bit (`long_count`) or 8-bit character count, its option byte, its
  /// rich-text runs and phonetic data, as UTF-8.
  std::string text(bool long_count) {
    std::size_t count = long_count ? u16() : byte();
    std::uint8_t options = byte();
    if (count > max_text_length) damaged("a text is longer than 32767 characters");
    std::size_t runs = (options & 0x08) != 0 ? u16() : 0;
    std::size_t phonetic = (options & 0x04) != 0 ? u32() : 0;
    bool wide = (options & 0x01) != 0;
    std::string result;
    std::uint16_t high_surrogate = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (part_ < parts_.size() && at_ == parts_[part_].size()) {
        // The characters go on in a CONTINUE record: its first byte says their width.
        ++part_;
        at_ = 0;
        wide = (byte() & 0x01) != 0;
      }
      std::uint16_t code = wide ? u16() : byte();
      if (code >= 0xD800 && code < 0xDC00) {
        if (high_surrogate != 0) append_utf8(result, 0xFFFD);
        high_surrogate = code;
        continue;
      }
      if (code >= 0xDC00 && code < 0xE000 && high_surrogate != 0) {
        append_utf8(result, 0x10000 + ((high_surrogate - 0xD800u) << 10) + (code - 0xDC00u));
      } else {
        if (high_surrogate != 0) append_utf8(result, 0xFFFD);
        append_utf8(result, code >= 0xD800 && code < 0xE000 ? 0xFFFD : code);
      }
      high_surrogate = 0;
    }
    if (high_surrogate != 0) append_utf8(result, 0xFFFD);
    skip(4 * runs);
    skip(phonetic);
    return result;
  }

 private:
  void skip_empty() {
    while (part_ < parts_.size() && at_ == parts_[part_].size()) {
      ++part_;
      at_ = 0;
    }
  }

  std::vector<std::string_view> parts_;
  std::size_t part_ = 0;
  std::size_t at_ = 0;
};

// A record and the CONTINUE records that follow it.
std::vector<std::string_view> with_continues(std::string_view stream, Record& record) {
  std::vector<std::string_view> parts{record.data};
  while (record.next + 4 <= stream.size() && u16(stream, record.next) == record_continue) {
    Record next = record_at(stream, record.next);
    parts.push_back(next.data);
    record.next = next.next;
  }
  return parts;
}

std::vector<std::string> read_shared_strings(std::vector<std::string_view> parts) {
  StringReader reader(std::move(parts));
  reader.skip(4);  // the number of uses
  std::uint32_t unique = reader.u32();
  std::vector<std::string> strings;
  // Each string takes 3 bytes at least: the count is checked against the records as it is read.
  for (std::uint32_t i = 0; i < unique; ++i) {
    if (reader.at_end()) damaged("the shared strings are fewer than their count");
    strings.push_back(reader.text(true));
  }
  return strings;
}

double rk_number(std::uint32_t rk) {
  double value = (rk & 0x02) != 0
                     ? static_cast<double>(static_cast<std::int32_t>(rk) >> 2)
                     : std::bit_cast<double>(static_cast<std::uint64_t>(rk & 0xFFFFFFFC) << 32);
  return (rk & 0x01) != 0 ? value / 100 : value;
}

CellError biff_error(std::uint8_t code) {
  switch (code) {
    case 0x00:
      return {"#NULL!"};
    case 0x07:
      return {"#DIV/0!"};
    case 0x0F:
      return {"#VALUE!"};
    case 0x17:
      return {"#REF!"};
    case 0x1D:
      return {"#NAME?"};
    case 0x24:
      return {"#NUM!"};
    case 0x2A:
      return {"#N/A"};
    default:
      damaged("an error cell holds an unknown error code");
  }
}

// The cells of the worksheet whose BOF record is at `at`.
void read_sheet(std::string_view stream, std::size_t at, const std::vector<std::string>& strings,
                SheetData& sheet) {
  Record bof = record_at(stream, at);
  if (bof.type != record_bof || u16(bof.data, 0) != biff8 ||
      u16(bof.data, 2) != substream_worksheet)
    damaged("the sheet " + sheet.name + " is not a worksheet at its offset");
  auto put = [&sheet](std::uint16_t row, std::uint16_t column, CellValue value) {
    if (column >= max_columns)
      damaged("a cell of the sheet " + sheet.name + " lies beyond column IV");
    sheet.cells[{row + 1, column + 1}] = std::move(value);
  };
  std::optional<std::pair<std::uint16_t, std::uint16_t>> pending_string;  // a formula's text
  for (std::size_t next = bof.next;;) {
    if (next >= stream.size()) damaged("the sheet " + sheet.name + " has no end record");
    Record record = record_at(stream, next);
    next = record.next;
    std::string_view d = record.data;
    switch (record.type) {
      case record_eof:
        return;
      case record_number:
        put(u16(d, 0), u16(d, 2), f64(d, 6));
        break;
      case record_rk:
        put(u16(d, 0), u16(d, 2), rk_number(u32(d, 6)));
        break;
      case record_mulrk: {
        if (d.size() < 6 || (d.size() - 6) % 6 != 0) damaged("a MULRK record has a wrong length");
        std::uint16_t row = u16(d, 0), first = u16(d, 2);
        std::size_t count = (d.size() - 6) / 6;
        if (u16(d, d.size() - 2) != first + count - 1)
          damaged("a MULRK record's columns do not match its length");
        for (std::size_t i = 0; i < count; ++i)
          put(row, static_cast<std::uint16_t>(first + i), rk_number(u32(d, 4 + 6 * i + 2)));
        break;
      }
      case record_labelsst: {
        std::uint32_t index = u32(d, 6);
        if (index >= strings.size()) damaged("a text cell names a shared string that is missing");
        put(u16(d, 0), u16(d, 2), strings[index]);
        break;
      }
      case record_label:
      case record_rstring: {
        if (d.size() < 6) damaged("a text cell record is cut short");
        std::uint16_t row = u16(d, 0), column = u16(d, 2);
        StringReader reader(with_continues(stream, record));
        next = record.next;
        reader.skip(6);
        put(row, column, reader.text(true));
        break;
      }
      case record_boolerr: {
        if (d.size() < 8) damaged("a BOOLERR record is cut short");
        auto value = static_cast<std::uint8_t>(d[6]);
        put(u16(d, 0), u16(d, 2), d[7] != 0 ? CellValue(biff_error(value)) : CellValue(value != 0));
        break;
      }
      case record_formula: {
        if (d.size() < 20) damaged("a FORMULA record is cut short");
        std::uint16_t row = u16(d, 0), column = u16(d, 2);
        pending_string.reset();
        if (u16(d, 12) != 0xFFFF) {
          put(row, column, f64(d, 6));
          break;
        }
        switch (d[6]) {
          case 0:
            pending_string = {row, column};
            break;
          case 1:
            put(row, column, d[8] != 0);
            break;
          case 2:
            put(row, column, biff_error(static_cast<std::uint8_t>(d[8])));
            break;
          case 3:
            put(row, column, std::string());
            break;
          default:
            damaged("a FORMULA record's value has an unknown kind");
        }
        break;
      }
      case record_string: {
        if (!pending_string) break;  // a STRING record belongs to the formula before it
        StringReader reader(with_continues(stream, record));
        next = record.next;
        put(pending_string->first, pending_string->second, reader.text(true));
        pending_string.reset();
        break;
      }
      case record_bof:
        damaged("the sheet " + sheet.name + " has no end record");
      default:
        break;
    }
  }
}

}  // namespace

std::vector<SheetData> read_xls_content(std::string_view content) {
  CompoundFile file(content);
  std::optional<std::string> workbook = file.stream("Workbook");
  if (!workbook) {
    if (file.stream("Book"))
      damaged("it is a BIFF5 workbook (Excel 95); save it as Excel 97-2003 or later");
    damaged("the compound file holds no workbook stream");
  }
  std::string_view stream = *workbook;
  Record bof = record_at(stream, 0);
  if (bof.type != record_bof || u16(bof.data, 0) != biff8 || u16(bof.data, 2) != substream_globals)
    damaged("the workbook stream is not BIFF8 (Excel 97-2003)");

  std::vector<std::string> strings;
  std::vector<std::pair<std::string, std::uint32_t>> sheets;  // name, offset of its BOF
  std::map<std::uint32_t, std::string> sheet_at;
  for (std::size_t next = bof.next;;) {
    if (next >= stream.size()) damaged("the workbook's global records have no end record");
    Record record = record_at(stream, next);
    next = record.next;
    if (record.type == record_eof) break;
    if (record.type == record_filepass) damaged("the workbook is protected by a password");
    if (record.type == record_sst) {
      strings = read_shared_strings(with_continues(stream, record));
      next = record.next;
    } else if (record.type == record_boundsheet) {
      if (record.data.size() < 8) damaged("a sheet record is cut short");
      std::uint32_t offset = u32(record.data, 0);
      auto kind = static_cast<std::uint8_t>(record.data[5]);
      StringReader reader({record.data.substr(6)});
      std::string name = reader.text(false);
      if (offset >= stream.size())
        damaged("the sheet " + name + " lies beyond the workbook stream");
      // Each sheet is read from its offset to its end record: two at one offset would read one
      // stretch twice, and a damaged file could ask for it a million times.
      if (kind != 0) continue;
      if (auto [other, added] = sheet_at.try_emplace(offset, name); !added)
        damaged("the sheets " + other->second + " and " + name + " lie at one offset");
      sheets.emplace_back(std::move(name), offset);
    }
  }

  std::vector<SheetData> result;
  for (auto& [name, offset] : sheets) {
    result.push_back(SheetData{std::move(name), {}});
    read_sheet(stream, offset, strings, result.back());
  }
  return result;
}

}  // namespace platform
