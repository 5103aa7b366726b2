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

char* RecordLayout::start_first_record(OutputFile& file, std::size_t length,
                                       std::source_location where) {
  if (length + 2 > sizeof first_records_ - first_used_) fail_subscript(where);
  if (count_ == 0) routines_ = traceback::Snapshot::now();
  started_file_ = &file;
  started_length_ = length;
  started_where_ = where;
  return first_records_ + first_used_;
}

void RecordLayout::finish_first_record(OutputFile& file, char* end) {
  // Every later frequency's record takes the whole room it asks for, as OUTPUT's fixed-width
  // records do: so must this one, whose length lays them out.
  const std::size_t size = started_length_ + 2;
  const std::size_t room = block_frequency_capacity * size;
  bool known = false;
  for (int p = 0; p < count_; ++p) known = known || entries_[p].file == &file;
  if (&file != started_file_ || end != first_records_ + first_used_ + started_length_ || known ||
      count_ == open_file_capacity || room > block_byte_capacity - text_used_) {
    fail_subscript(started_where_);
  }
  end[0] = '\r';
  end[1] = '\n';
  entries_[count_++] = Entry{&file, started_where_, size, text_used_, first_used_, 0, 0};
  text_used_ += room;
  first_used_ += size;
}

void RecordLayout::lay_out(int next_frequency, int last_frequency, int pieces) {
  placed_from_ = next_frequency;
  pieces_ = pieces;
  const int frequencies = last_frequency - next_frequency + 1;
  for (int p = 0; p < count_; ++p) {
    Entry& entry = entries_[p];
    entry.file_offset = entry.file->length() + entry.size;
    entry.final_length = entry.file_offset + static_cast<std::size_t>(frequencies) * entry.size;
    entry.file->await_placing();
  }
}

void RecordLayout::write_first_record(int part) const {
  const Entry& entry = entries_[part];
  entry.file->write_record(std::string_view(first_records_ + entry.first_offset, entry.size - 2),
                           entry.where);
  entry.file->start_placing(entry.size, entry.final_length, pieces_);
}

void RecordLayout::stop_waiting_placements() const {
  for (int p = 0; p < count_; ++p) entries_[p].file->stop_waiting_placements();
}

void RecordBlock::start_frequency(std::source_location where) {
  if (frequencies_ > 0 && next_part_ != layout_->count()) fail_irregular(where);
  if (frequencies_ == block_frequency_capacity) fail_irregular(where);
  ++frequencies_;
  next_part_ = 0;
}

void RecordBlock::finish_frequency(std::source_location where) {
  if (next_part_ != layout_->count()) fail_irregular(where);
}

char* RecordBlock::start(OutputFile& file, std::size_t length, std::source_location where) {
  if (frequencies_ == 0 || next_part_ == layout_->count()) fail_irregular(where);
  const RecordLayout::Entry& entry = (*layout_)[next_part_];
  if (entry.file != &file || entry.size != length + 2 || entry.where.line() != where.line() ||
      entry.where.file_name() != where.file_name()) {
    fail_irregular(where);
  }
  if (frequencies_ == 1 && next_part_ == 0) routines_ = traceback::Snapshot::now();
  return text_ + entry.text_offset + static_cast<std::size_t>(frequencies_ - 1) * entry.size;
}

void RecordBlock::finish(const OutputFile& file, char* end) {
  const RecordLayout::Entry& entry = (*layout_)[next_part_];
  const char* expected =
      text_ + entry.text_offset + static_cast<std::size_t>(frequencies_ - 1) * entry.size;
  if (entry.file != &file || end != expected + entry.size - 2) fail_irregular(entry.where);
  end[0] = '\r';
  end[1] = '\n';
  ++next_part_;
}

void RecordBlock::drop_later_placements() const {
  for (int p = 0; p < layout_->count(); ++p) {
    const RecordLayout::Entry& entry = (*layout_)[p];
    entry.file->drop_placements_from(layout_->file_offset(p, first_frequency_) +
                                     static_cast<std::size_t>(count(p)) * entry.size);
  }
}

bool RecordBlock::place() const {
  struct Left {
    OutputFile* file;
    std::size_t offset;
    const char* records;
    std::size_t size;
  };
  Left left[open_file_capacity];
  int left_count = 0;
  for (int p = 0; p < layout_->count(); ++p) {
    const RecordLayout::Entry& entry = (*layout_)[p];
    Left part{entry.file, layout_->file_offset(p, first_frequency_), text_ + entry.text_offset,
              static_cast<std::size_t>(count(p)) * entry.size};
    switch (part.file->place(part.offset, part.records, part.size, false)) {
      case OutputFile::Placed::all:
        break;
      case OutputFile::Placed::waiting:
        left[left_count++] = part;
        break;
      case OutputFile::Placed::stopped:
        return false;
    }
  }
  // Those left, first each as far as it goes without waiting, then the first of them waiting.
  while (left_count > 0) {
    int still_left = 0;
    for (int i = 0; i < left_count; ++i) {
      Left& part = left[i];
      const OutputFile::Placed placed =
          part.file->place(part.offset, part.records, part.size, false);
      if (placed == OutputFile::Placed::stopped) return false;
      if (placed == OutputFile::Placed::waiting) left[still_left++] = part;
    }
    if (still_left == left_count) {
      Left& first = left[0];
      if (first.file->place(first.offset, first.records, first.size, true) ==
          OutputFile::Placed::stopped) {
        return false;
      }
    }
    left_count = still_left;
  }
  return true;
}

void RecordBlock::hand_over() const {
  for (int p = 0; p < layout_->count(); ++p) {
    const RecordLayout::Entry& entry = (*layout_)[p];
    entry.file->count_placed(static_cast<std::size_t>(count(p)) * entry.size);
  }
}

}  // namespace tavro
