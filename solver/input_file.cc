#include "solver/input_file.h"

#include <string>
#include <system_error>

#include "solver/folder_names.h"
#include "solver/run_time.h"
#include "solver/statement.h"

namespace tavro {

InputFile::~InputFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void InputFile::open(std::source_location where) {
  std::filesystem::path path = working_file(name_);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    fail(errors::file_not_found, Statement("OPEN", name_).text(), where);
  }
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) fail(errors::file_not_found, Statement("OPEN", name_).text(), where);
}

bool InputFile::refill(std::source_location where) {
  if (file_ == nullptr) return false;
  position_ = 0;
  filled_ = std::fread(buffer_, 1, buffer_size, file_);
  if (filled_ == 0 && std::ferror(file_)) {
    fail(errors::read_failed, Statement("READ", name_).text(), where);
  }
  return filled_ > 0;
}

}  // namespace tavro
