// A worker's block of records: handed to the files, it leaves what writing the records directly
// leaves, and a frequency that does not write what the block's first one wrote ends the run.

#include "solver/record_block.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "solver/output_file.h"
#include "solver/record_sink.h"
#include "solver/tests/solver_test_support.h"

namespace tavro {
namespace {

using testing::InTempFolder;
using testing::read_file;

// Frequency `i`'s records into `records`: 53 characters for `first`, 46 for `second`, as
// OUTPUT's.
void write_frequency(RecordSink& records, OutputFile& first, OutputFile& second, int i) {
  const std::string a = std::to_string(i) + std::string(53, 'a');
  const std::string b = std::to_string(i) + std::string(46, 'b');
  char* p = records.start_record(first, 53);
  a.copy(p, 53);
  records.finish_record(first, p + 53);
  char* q = records.start_record(second, 46);
  b.copy(q, 46);
  records.finish_record(second, q + 46);
}

TEST(RecordBlock, HandedOverBlocksLeaveWhatDirectWritesLeave) {
  InTempFolder folder;
  constexpr int frequencies = 700;  // more than a file's buffer takes, so it writes on the way
  {
    OutputFile first, second;
    first.open("DIRECT1.OUT");
    second.open("DIRECT2.OUT");
    DirectToFiles direct;
    for (int i = 1; i <= frequencies; ++i) write_frequency(direct, first, second, i);
    first.close();
    second.close();
  }
  OutputFile first, second;
  first.open("BLOCKS1.OUT");
  second.open("BLOCKS2.OUT");
  auto block = std::make_unique<RecordBlock>();
  BlockRecordSink into_block(*block);
  for (int start = 1; start <= frequencies; start += block_frequency_capacity) {
    block->clear();
    for (int i = start; i < start + block_frequency_capacity && i <= frequencies; ++i) {
      block->start_frequency();
      write_frequency(into_block, first, second, i);
    }
    block->hand_over();
  }
  first.close();
  second.close();
  EXPECT_EQ(read_file(folder.path() / "BLOCKS1.OUT"), read_file(folder.path() / "DIRECT1.OUT"));
  EXPECT_EQ(read_file(folder.path() / "BLOCKS2.OUT"), read_file(folder.path() / "DIRECT2.OUT"));
  EXPECT_EQ(read_file(folder.path() / "BLOCKS2.OUT").size(),
            static_cast<std::size_t>(frequencies) * 48);
}

// Formats frequency 1 as OUTPUT does and frequency 2 with a record of another length.
void format_irregular_frequency() {
  InTempFolder folder;
  OutputFile first, second;
  first.open("ONE.OUT");
  second.open("TWO.OUT");
  auto block = std::make_unique<RecordBlock>();
  BlockRecordSink into_block(*block);
  block->start_frequency();
  write_frequency(into_block, first, second, 1);
  block->start_frequency();
  into_block.start_record(first, 52);
}

TEST(RecordBlockDeathTest, AFrequencyThatDepartsFromTheFirstEndsTheRun) {
  EXPECT_EXIT(format_irregular_frequency(), ::testing::ExitedWithCode(1),
              ::testing::HasSubstr("F6096: $DEBUG\r\n- array subscript expression out of range"));
}

}  // namespace
}  // namespace tavro
