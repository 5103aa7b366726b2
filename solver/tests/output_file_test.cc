// An output file whose records the workers put in place: under a file-size limit, the write that
// fails is traced back to the buffered write that one thread would have made there.

#include "solver/output_file.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "solver/tests/solver_test_support.h"

namespace tavro {
namespace {

using testing::InTempFolder;

// The file-size limit of this process while it lives, with SIGXFSZ ignored, so that a write
// beyond it fails with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = nullptr;
};

struct LimitCase {
  const char* what;
  int buffered;  // records written the ordinary way before the others are placed
  int placed;
  rlim_t limit;  // bytes; RLIM_INFINITY for none
  int expected;  // the placed record whose start makes the failing write; placed: at close
};

// Records of 55 characters with the line end: a buffer of 32768 takes 595 (32725 characters).
// With one buffered first, the buffered file writes before placed records 594, 1189, 1784, 2379
// and 2974, each write ending at a multiple of 32725, and at close the rest, up to 165055.
TEST(PlacedOutputFile, AFailedWriteIsTheBufferedWriteThatWouldHaveFailedFirst) {
  const LimitCase cases[] = {
      {"no limit", 1, 3000, RLIM_INFINITY, -1},
      {"nothing can be written", 1, 3000, 0, 594},
      {"the last character of the first write", 1, 3000, 32724, 594},
      {"the first character of the second write", 1, 3000, 32725, 1189},
      {"within the fourth write", 1, 3000, 102400, 2379},
      {"the first character of the write at close", 1, 3000, 163625, 3000},
      {"the last character of the file", 1, 3000, 165054, 3000},
      {"a full buffer: the first placed record makes the first write", 595, 3000, 1000, 0},
      {"then one write per 595 records", 595, 3000, 32725, 595},
  };
  for (const LimitCase& c : cases) {
    InTempFolder folder;
    OutputFile file;
    file.open("PLACED.OUT");
    const std::string record(53, 'x');
    for (int i = 0; i < c.buffered; ++i) file.write_record(record);
    const std::size_t start = file.length();
    const std::size_t final_length = start + static_cast<std::size_t>(c.placed) * 55;
    std::string text;
    for (int i = 0; i < c.placed; ++i) text += record + "\r\n";
    {
      FileSizeLimit limit(c.limit);
      file.start_placing(55, final_length, 2);
      std::size_t offset = start;
      const char* records = text.data();
      std::size_t size = text.size();
      ASSERT_EQ(file.place(offset, records, size, true), OutputFile::Placed::all) << c.what;
    }
    EXPECT_EQ(file.failed_write_record(), c.expected) << c.what;
    if (c.expected < 0) file.close();
  }
}

}  // namespace
}  // namespace tavro
