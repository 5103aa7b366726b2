#include <fstream>
#include <iterator>
#include <string>

#include "platform/workbook/file.h"

namespace platform {

std::vector<SheetData> read_xls_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return read_xls_content(content);
}

}  // namespace platform
