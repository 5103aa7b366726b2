#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/workbook/cell.h"

namespace platform {

/// Limits of a workbook reader that runs in a child process.
struct ChildLimits {
  unsigned long memory_bytes = 3UL << 30;  // address space (not applied under AddressSanitizer)
  unsigned cpu_seconds = 120;
  unsigned wall_seconds = 180;
};

/// Runs `read` in a child process under `limits`, with its standard output and error on
/// /dev/null, and gives the sheets it read. A library we do not control parses there: its death
/// by a signal, a limit it reaches or an exception it throws is std::runtime_error saying which,
/// and cannot take this process down.
std::vector<SheetData> read_in_child(const std::function<std::vector<SheetData>()>& read,
                                     const ChildLimits& limits = {});

/// A library's exception text made fit for the one-line report: its first line, printable
/// ASCII ('?' for other bytes, which come from the file), a repeated leading "kind: " and a
/// repeated trailing "(...)" once, at most 200 characters.
std::string readable_reason(std::string_view text);

}  // namespace platform
