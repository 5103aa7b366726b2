#include "solver/record_block.h"

#include <algorithm>
#include <string_view>

#include "solver/frequency_output.h"
#include "solver/output_file.h"

namespace tavro {

static_assert(block_byte_capacity ==
                  block_frequency_capacity *
                      ((main_record_length + 2) + layer_capacity * (boundary_record_length + 2)),
              "a block holds every record of its frequencies");

void RecordBlock::fail_irregular(std::source_location where) {
  fail_subscript(where);
}

void RecordBlock::start_frequency(std::source_location where) {
  if (frequencies_ > 0 && next_part_ != part_count_) fail_irregular(where);
  if (frequencies_ == block_frequency_capacity) fail_irregular(where);
  ++frequencies_;
  next_part_ = 0;
}

char* RecordBlock::start(OutputFile& file, std::size_t length, std::source_location where) {
  const std::size_t size = length + 2;
  if (next_part_ == part_count_) {
    // A file that the block's first frequency adds: room for one record per frequency.
    const std::size_t room = block_frequency_capacity * size;
    if (frequencies_ != 1 || part_count_ == open_file_capacity ||
        room > block_byte_capacity - text_used_) {
      fail_irregular(where);
    }
    if (part_count_ == 0) routines_ = traceback::Snapshot::now();
    parts_[part_count_++] = Part{&file, where, size, text_used_, 0, 0};
    text_used_ += room;
  }
  const Part& part = parts_[next_part_];
  if (part.file != &file || part.size != size || part.where.line() != where.line() ||
      part.where.file_name() != where.file_name()) {
    fail_irregular(where);
  }
  return text_ + part.offset + static_cast<std::size_t>(part.count) * size;
}

void RecordBlock::finish(const OutputFile& file, char* end) {
  Part& part = parts_[next_part_];
  // The record takes the whole room it asked for, as OUTPUT's fixed-width records do.
  const char* expected = text_ + part.offset + static_cast<std::size_t>(part.count) * part.size;
  if (part.file != &file || end != expected + part.size - 2) fail_irregular(part.where);
  end[0] = '\r';
  end[1] = '\n';
  ++part.count;
  ++next_part_;
}

void RecordBlock::hand_over() {
  if (part_count_ == 0) return;
  traceback::Replay replay(routines_);
  for (int p = 0; p < part_count_; ++p) parts_[p].handed = 0;
  for (;;) {
    // The first record, in the order formatted (frequency, then file), that its file does not
    // take as it is.
    int event_part = -1;
    int event_record = block_frequency_capacity;
    for (int p = 0; p < part_count_; ++p) {
      const Part& part = parts_[p];
      const int record = part.handed + part.file->records_that_fit(part.size);
      if (record < part.count && record < event_record) {
        event_part = p;
        event_record = record;
      }
    }
    // Every record formatted before it goes in as it is: of its frequency, those of the files
    // before its own.
    for (int p = 0; p < part_count_; ++p) {
      Part& part = parts_[p];
      const int through =
          event_part < 0 ? part.count : std::min(part.count, event_record + (p < event_part));
      if (through <= part.handed) continue;
      part.file->add_records_that_fit(
          text_ + part.offset + static_cast<std::size_t>(part.handed) * part.size,
          static_cast<std::size_t>(through - part.handed) * part.size);
      part.handed = through;
    }
    if (event_part < 0) return;
    Part& part = parts_[event_part];
    const char* record = text_ + part.offset + static_cast<std::size_t>(part.handed) * part.size;
    part.file->write_record(std::string_view(record, part.size - 2), part.where);
    ++part.handed;
  }
}

}  // namespace tavro
