#include "solver/output_file.h"

#include <cstring>
#include <system_error>

#include "platform/file_names.h"
#include "solver/statement.h"

namespace tavro {

OutputFile::~OutputFile() {
  if (file_ != nullptr) close_after_error();
}

void OutputFile::open(std::string_view name, std::source_location where) {
  name_length_ = name.size() < name_capacity ? name.size() : name_capacity;
  std::memcpy(name_, name.data(), name_length_);
  Statement statement("OPEN", this->name());

  path_ = platform::resolve_case(std::filesystem::path(this->name()));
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
  std::setvbuf(file_, nullptr, _IONBF, 0);  // the buffer is ours
  existed_ = exists;
  written_ = false;
  used_ = 0;
  register_open_file(this);
}

void OutputFile::fail_write(std::source_location where) {
  used_ = 0;  // nothing more can be saved of what failed
  fail(errors::write_failed, Statement("WRITE", name()).text(), where);
}

char* OutputFile::start_first_or_flushed_record(std::size_t length, std::source_location where) {
  if (file_ == nullptr || length + 2 > buffer_size) fail_write(where);
  if (!written_) {
    written_ = true;
    // A file that this run created is empty already. Cutting it all the same would cost its
    // close a flush to disk: the file system takes a file cut to nothing for one being
    // replaced, and writes it out when it is closed.
    if (existed_) {
      std::error_code ec;
      std::filesystem::resize_file(path_, 0, ec);
      if (ec || std::fseek(file_, 0, SEEK_SET) != 0) fail_write(where);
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
  if (used_ == 0) return;
  std::size_t size = used_;
  if (std::fwrite(buffer_, 1, size, file_) != size) fail_write(where);
  used_ = 0;
}

void OutputFile::close(std::source_location where) {
  if (file_ == nullptr) return;
  flush(where);
  std::FILE* file = file_;
  file_ = nullptr;
  unregister_open_file(this);
  if (std::fclose(file) != 0) fail(errors::write_failed, Statement("WRITE", name()).text(), where);
}

void OutputFile::close_after_error() noexcept {
  if (file_ == nullptr) return;
  if (used_ > 0) std::fwrite(buffer_, 1, used_, file_);
  used_ = 0;
  std::fclose(file_);
  file_ = nullptr;
  unregister_open_file(this);
}

}  // namespace tavro
