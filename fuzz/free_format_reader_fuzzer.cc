// The free-format reader on any bytes, as TAVRO.INP or EXTERN.TH: records of integer and real
// items in a fixed pattern until the file ends or the reader reports an input error.
#include <cstddef>
#include <cstdint>
#include <new>
#include <source_location>

#include "fuzz/fuzz_support.h"
#include "fuzz/tavro_run_ended.h"
#include "solver/free_format_reader.h"
#include "solver/input_file.h"
#include "solver/run_time.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::work_folder();
  fuzz::end_failing_runs_by_throwing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::write_input("TAVRO.INP", data, size);
  tavro::InputFile file("TAVRO.INP");
  try {
    file.open();
    tavro::FreeFormatReader reader(file);
    // Record k holds k % 7 + 1 items, an integer where (k + j) % 3 == 0, a real elsewhere.
    for (int k = 0; k < 100000; ++k) {
      reader.start_record();
      for (int j = 0; j <= k % 7; ++j) {
        if ((k + j) % 3 == 0) {
          int value = 0;
          reader.item(value, std::source_location::current());
        } else {
          float value = 0;
          reader.item(value, std::source_location::current());
        }
      }
      reader.finish_record(std::source_location::current());
    }
  } catch (const fuzz::RunEnded&) {
  }
  return 0;
}
