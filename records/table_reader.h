#pragma once

#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "records/record_reader.h"

// The reader's tables and columns, for read_record (record_reader.h says when and how).
namespace records {

/// `result` refused with `failure` at `line`, `item` the text at fault.
template <typename Why>
ReadResult failed(ReadResult result, Why failure, int line, std::string_view item = {}) {
  if constexpr (std::is_same_v<Why, LayoutFailure>)
    result.layout_failure = failure;
  else
    result.failure = failure;
  result.line = line;
  result.item = std::string(item);
  return result;
}

/// Whether the lines of `in`, from its start, are those of a table or a column.
std::optional<FileLayout> table_layout_of(std::istream& in);

/// Reads the table or column `layout` from the start of `in`, within `limits`.
ReadResult read_table(std::istream& in, FileLayout layout, const RecordLayout& limits);

}  // namespace records
