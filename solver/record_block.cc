#include "solver/record_block.h"

#include <memory>
#include <string_view>

#include "solver/frequency_output.h"
#include "solver/output_file.h"

namespace tavro {

static_assert(block_byte_capacity ==
                  block_frequency_capacity *
                      (main_record_length + layer_capacity * boundary_record_length),
              "a block holds every record of its frequencies");

char* RecordBlock::start(OutputFile& file, std::size_t length, std::source_location where) {
  if (used_ + length > block_byte_capacity || count_ == block_record_capacity) {
    fail_subscript(where);
  }
  if (count_ == 0) routines_ = traceback::Snapshot::now();
  started_ = Record{&file, where, 0};
  return bytes_ + used_;
}

void RecordBlock::finish(const char* end) {
  started_.length = static_cast<std::uint32_t>(end - (bytes_ + used_));
  std::construct_at(&records_[count_++].record, started_);
  used_ += started_.length;  // the next record overwrites this one's line end
}

void RecordBlock::hand_over() {
  if (count_ == 0) return;
  traceback::Replay replay(routines_);
  const char* text = bytes_;
  for (int i = 0; i < count_; ++i) {
    const Record& record = records_[i].record;
    record.file->write_record(std::string_view(text, record.length), record.where);
    text += record.length;
  }
}

}  // namespace tavro
