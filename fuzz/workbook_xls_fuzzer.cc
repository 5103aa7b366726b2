// The workbook open of the desktop programs on a fuzzed .xls file, seeded with .xls workbooks:
// the file's content chooses the reader. A bad file must end as the run-time error that names
// it; anything else escaping, a crash or a hang is a finding.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/run_time_error.h"
#include "platform/workbook/file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::work_folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::write_input("fuzzed.xls", data, size);
  try {
    platform::read_workbook_file(fuzz::work_folder() / "fuzzed.xls", "fuzzed.xls");
  } catch (const platform::RunTimeError&) {
  }
  return 0;
}
