#include "solver/checknnt.h"

#include <gtest/gtest.h>

#include <string>

#include "solver/solver_files.h"
#include "solver/tests/solver_test_support.h"

namespace tavro {
namespace {

struct CheckCase {
  int NFFT_given, NPTS, NFFT_chosen;
  const char* trace;  // the records CHECKNNT leaves in TIME.OUT
};

TEST(Checknnt, KeepsOrChoosesTheTransformLengthAndTracesTheSearch) {
  const CheckCase cases[] = {
      // Candidates are written as reals, in the fixed form.
      {0, 3000, 4096,
       "           1\r\n        3000     1024.000000\r\n"
       "           2\r\n        3000     2048.000000\r\n"
       "           3\r\n        3000     4096.000000\r\n"},
      {0, 1024, 1024, "           1\r\n        1024     1024.000000\r\n"},
      {0, 0, 1024, "           1\r\n           0     1024.000000\r\n"},
      // Kept whatever it is when not less than NPTS: no trace.
      {4096, 4096, 4096, ""},
      {3000, 2000, 3000, ""},
      {-5, -10, -5, ""},
      // Below NPTS: the search replaces it.
      {1000, 2000, 2048,
       "           1\r\n        2000     1024.000000\r\n"
       "           2\r\n        2000     2048.000000\r\n"},
      // No candidate reaches NPTS: 32768 after six pairs.
      {0, 40000, 32768,
       "           1\r\n       40000     1024.000000\r\n"
       "           2\r\n       40000     2048.000000\r\n"
       "           3\r\n       40000     4096.000000\r\n"
       "           4\r\n       40000     8192.000000\r\n"
       "           5\r\n       40000    16384.000000\r\n"
       "           6\r\n       40000    32768.000000\r\n"},
  };
  for (const auto& c : cases) {
    testing::InTempFolder folder;
    TIME_OUT.open("TIME.OUT");
    int NFFT = c.NFFT_given;
    CHECKNNT(NFFT, c.NPTS);
    TIME_OUT.close();
    EXPECT_EQ(NFFT, c.NFFT_chosen) << c.NFFT_given << " " << c.NPTS;
    EXPECT_EQ(testing::read_file(folder.path() / "TIME.OUT"), c.trace)
        << c.NFFT_given << " " << c.NPTS;
  }
}

}  // namespace
}  // namespace tavro
