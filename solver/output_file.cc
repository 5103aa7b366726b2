#include "solver/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "solver/folder_names.h"
#include "solver/statement.h"

namespace tavro {

OutputFile::~OutputFile() {
  if (file_ != nullptr) close_after_error();
}

void OutputFile::open(std::string_view name, std::source_location where) {
  name_length_ = name.size() < name_capacity ? name.size() : name_capacity;
  std::memcpy(name_, name.data(), name_length_);
  Statement statement("OPEN", this->name());

  path_ = working_file(this->name());
  if (find_open_file(path_) != nullptr) fail(errors::file_already_open, statement.text(), where);
  if (open_files_full()) fail(errors::cannot_create, statement.text(), where);

  std::error_code ec;
  bool exists = std::filesystem::exists(path_, ec);
  if (exists && !std::filesystem::is_regular_file(path_, ec)) {
    fail(errors::cannot_create, statement.text(), where);
  }
  // An existing file is opened without cutting it: that waits for the first record.
  file_ = std::fopen(path_.c_str(), exists ? "r+b" : "wb");
  if (file_ == nullptr) fail(errors::cannot_create, statement.text(), where);
  if (!exists) note_created(path_.native());
  std::setvbuf(file_, nullptr, _IONBF, 0);  // the buffer is ours
  existed_ = exists;
  written_ = false;
  cut_ = false;
  buffering_ = false;
  placing_ = false;
  flushed_ = 0;
  used_ = 0;
  first_unwritten_.store(all_written, std::memory_order_relaxed);
  register_open_file(this);
}

void OutputFile::fail_write(std::source_location where) {
  // Nothing more can be saved of what failed. (A placing file keeps what its writes wrote of
  // the records counted.)
  if (!placing_) used_ = 0;
  fail(errors::write_failed, Statement("WRITE", name()).text(), where);
}

char* OutputFile::start_first_or_flushed_record(std::size_t length, std::source_location where) {
  if (file_ == nullptr || length + 2 > buffer_size) fail_write(where);
  if (placing_) stop_placing(where);
  if (!written_) {
    written_ = true;
    buffering_ = true;
    // A file that this run created is empty already. Cutting it all the same would cost its
    // close a flush to disk: the file system takes a file cut to nothing for one being
    // replaced, and writes it out when it is closed.
    if (existed_) {
      std::error_code ec;
      std::filesystem::resize_file(path_, 0, ec);
      if (ec || std::fseek(file_, 0, SEEK_SET) != 0) fail_write(where);
      cut_ = true;
    }
  }
  if (used_ + length + 2 > buffer_size) flush(where);
  return buffer_ + used_;
}

void OutputFile::write_record(std::string_view text, std::source_location where) {
  char* p = start_record(text.size(), where);
  std::memcpy(p, text.data(), text.size());
  finish_record(p + text.size());
}

void OutputFile::flush(std::source_location where) {
  if (placing_) {
    // Every piece has been written: the records counted are checked as the last buffered write.
    if (first_unwritten_.load(std::memory_order_acquire) < counted_) fail_write(where);
    return;
  }
  if (used_ == 0) return;
  std::size_t size = used_;
  if (std::fwrite(buffer_, 1, size, file_) != size) fail_write(where);
  flushed_ += size;
  used_ = 0;
}

void OutputFile::await_placing() {
  placing_stopped_.store(false, std::memory_order_relaxed);
  placing_cutoff_.store(all_written, std::memory_order_relaxed);
  for (std::atomic<std::size_t>& holder : holds_) {
    holder.store(placing_not_started, std::memory_order_relaxed);
  }
}

void OutputFile::start_placing(std::size_t record_size, std::size_t final_length, int pieces) {
  descriptor_ = ::fileno(file_);
  placing_start_ = flushed_;
  placing_buffered_ = used_;
  record_size_ = record_size;
  final_length_ = final_length;
  counted_ = flushed_ + used_;
  counted_written_ = false;
  placing_ = true;
  buffering_ = false;
  written_length_.store(0, std::memory_order_relaxed);
  pieces_at_hand_ = static_cast<std::size_t>(std::clamp(pieces, 2, max_pieces_at_hand));
  const std::size_t first = placing_start_ / piece_size;
  for (std::size_t j = first; j < first + pieces_at_hand_; ++j) {
    filled_[buffer_of(j)].store(0, std::memory_order_relaxed);
    holds_[buffer_of(j)].store(j, std::memory_order_release);
    holds_[buffer_of(j)].notify_all();
  }
  // The records buffered so far go to their place like any others.
  std::size_t offset = flushed_;
  const char* records = buffer_;
  std::size_t size = used_;
  place(offset, records, size, true);
}

std::size_t OutputFile::piece_start(std::size_t j) const {
  const std::size_t start = j * piece_size;
  return start > placing_start_ ? start : placing_start_;
}

std::size_t OutputFile::piece_end(std::size_t j) const {
  const std::size_t end = (j + 1) * piece_size;
  return end < final_length_ ? end : final_length_;
}

OutputFile::Placed OutputFile::place(std::size_t& offset, const char*& records, std::size_t& size,
                                     bool wait) noexcept {
  while (size > 0) {
    const std::size_t j = offset / piece_size;
    std::atomic<std::size_t>& holder = holds_[buffer_of(j)];
    // Sequentially consistent with the wakers, who set a flag and then change the holder: either
    // the flag is seen here, or the holder changes after it was read, and the wait returns.
    for (;;) {
      const std::size_t held = holder.load(std::memory_order_seq_cst);
      if (placing_stopped_.load(std::memory_order_seq_cst)) return Placed::stopped;
      if (offset >= placing_cutoff_.load(std::memory_order_seq_cst)) {
        size = 0;
        return Placed::all;
      }
      if ((held & ~placing_woken) == j) break;
      if (!wait) return Placed::waiting;
      holder.wait(held, std::memory_order_seq_cst);
    }
    const std::size_t end = piece_end(j);
    const std::size_t part = size < end - offset ? size : end - offset;
    std::memcpy(piece_buffer(j) + offset % piece_size, records, part);
    add_to_piece(j, part);
    records += part;
    offset += part;
    size -= part;
  }
  return Placed::all;
}

// `size` more characters of piece j are in its buffer: the thread that completes it writes it
// and hands the buffer on to the piece pieces_at_hand_ after it.
void OutputFile::add_to_piece(std::size_t j, std::size_t size) noexcept {
  const std::size_t b = buffer_of(j);
  const std::size_t start = piece_start(j);
  const std::size_t length = piece_end(j) - start;
  if (filled_[b].fetch_add(size, std::memory_order_acq_rel) + size != length) return;
  write_at(start, piece_buffer(j) + start % piece_size, length);
  filled_[b].store(0, std::memory_order_relaxed);
  holds_[b].store(j + pieces_at_hand_, std::memory_order_release);
  holds_[b].notify_all();
  // A file that was cut is written out as it is closed (ext4 takes it for one being replaced):
  // the writer of its last piece starts that here, beside the other workers, not on the thread
  // that closes every file one after another.
  if (written_length_.fetch_add(length, std::memory_order_acq_rel) + length ==
          final_length_ - placing_start_ &&
      cut_) {
    ::sync_file_range(descriptor_, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
}

// One write, as fwrite makes it: on until all is written or a write fails; where it stops, that
// offset is kept if it is the first.
void OutputFile::write_at(std::size_t offset, const char* text, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t written = ::pwrite(descriptor_, text, size, static_cast<off_t>(offset));
    if (written <= 0) {
      std::size_t first = first_unwritten_.load(std::memory_order_relaxed);
      while (offset < first &&
             !first_unwritten_.compare_exchange_weak(first, offset, std::memory_order_acq_rel)) {
      }
      return;
    }
    text += written;
    offset += static_cast<std::size_t>(written);
    size -= static_cast<std::size_t>(written);
  }
}

void OutputFile::wake_placements() noexcept {
  for (std::atomic<std::size_t>& holder : holds_) {
    holder.fetch_or(placing_woken, std::memory_order_seq_cst);
    holder.notify_all();
  }
}

void OutputFile::stop_waiting_placements() noexcept {
  placing_stopped_.store(true, std::memory_order_seq_cst);
  wake_placements();
}

void OutputFile::drop_placements_from(std::size_t offset) noexcept {
  std::size_t cutoff = placing_cutoff_.load(std::memory_order_relaxed);
  while (offset < cutoff &&
         !placing_cutoff_.compare_exchange_weak(cutoff, offset, std::memory_order_seq_cst)) {
  }
  wake_placements();
}

int OutputFile::counted_records() const {
  return static_cast<int>((counted_ - placing_start_ - placing_buffered_) / record_size_);
}

void OutputFile::set_counted_records(int records) {
  counted_ = placing_start_ + placing_buffered_ + static_cast<std::size_t>(records) * record_size_;
}

void OutputFile::write_counted() noexcept {
  if (counted_written_) return;
  counted_written_ = true;
  // Every piece before those the buffers hold has been written.
  for (std::size_t b = 0; b < pieces_at_hand_; ++b) {
    const std::size_t j = holds_[b].load(std::memory_order_acquire) & ~placing_woken;
    const std::size_t start = piece_start(j);
    if (start >= counted_) continue;
    const std::size_t end = piece_end(j) < counted_ ? piece_end(j) : counted_;
    write_at(start, piece_buffer(j) + start % piece_size, end - start);
  }
}

int OutputFile::failed_write_record() const {
  const std::size_t failed_at = first_unwritten_.load(std::memory_order_acquire);
  if (failed_at == all_written) return -1;
  // The buffer would hold the records buffered at the start and those of the first `first`
  // placed records, then write each time the next record does not fit: before placed record
  // first, first + per_write, ... Its first write that fails is the first to end after the
  // character that could not be written.
  const std::size_t first = (buffer_size - placing_buffered_) / record_size_;
  const std::size_t per_write = buffer_size / record_size_;
  const std::size_t first_end = placing_start_ + placing_buffered_ + first * record_size_;
  const std::size_t writes =
      failed_at < first_end ? 0 : (failed_at - first_end) / (per_write * record_size_) + 1;
  const std::size_t record = first + writes * per_write;
  const std::size_t placed = (final_length_ - placing_start_ - placing_buffered_) / record_size_;
  return static_cast<int>(record < placed ? record : placed);
}

// Records written in the ordinary way after placed ones, once every piece has been written:
// what was counted is checked as the buffered file's write, and the file goes on from its end.
void OutputFile::stop_placing(std::source_location where) {
  flush(where);
  placing_ = false;
  buffering_ = true;
  flushed_ = counted_;
  used_ = 0;
  if (std::fseek(file_, static_cast<long>(flushed_), SEEK_SET) != 0) fail_write(where);
}

// After a run-time error, once no worker places any more: the file keeps what the buffered writes
// would have left in it, the records counted, and no more than was written of them.
void OutputFile::keep_placed_records() noexcept {
  write_counted();
  std::size_t length = counted_;
  const std::size_t first_unwritten = first_unwritten_.load(std::memory_order_acquire);
  if (first_unwritten < length) length = first_unwritten;
  struct stat status;
  if (::fstat(descriptor_, &status) != 0 || static_cast<std::size_t>(status.st_size) <= length) {
    return;
  }
  if (::ftruncate(descriptor_, static_cast<off_t>(length)) != 0) return;  // nothing more to do
}

void OutputFile::close(std::source_location where) {
  if (file_ == nullptr) return;
  flush(where);
  std::FILE* file = file_;
  file_ = nullptr;
  buffering_ = false;
  placing_ = false;
  unregister_open_file(this);
  if (std::fclose(file) != 0) fail(errors::write_failed, Statement("WRITE", name()).text(), where);
}

void OutputFile::close_after_error() noexcept {
  if (file_ == nullptr) return;
  if (placing_) {
    keep_placed_records();
  } else if (used_ > 0) {
    std::fwrite(buffer_, 1, used_, file_);
  }
  used_ = 0;
  std::fclose(file_);
  file_ = nullptr;
  buffering_ = false;
  placing_ = false;
  unregister_open_file(this);
}

}  // namespace tavro
