// A worker's block of records: laid out by the first frequency's records, put in place in their
// files and counted in, it leaves what writing the records directly leaves, and a frequency that
// does not write what the first one wrote ends the run.

#include "solver/record_block.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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

struct BlockText {
  char text[block_byte_capacity];
};

TEST(RecordBlock, PlacedBlocksLeaveWhatDirectWritesLeave) {
  InTempFolder folder;
  // Several pieces of each file, written as the blocks complete them; the last one partly filled.
  constexpr int frequencies = 2000;
  constexpr int blocks = frequencies / block_frequency_capacity + 1;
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
  RecordLayout layout;
  {
    LayoutRecordingSink first_frequency(layout);
    write_frequency(first_frequency, first, second, 1);
  }
  layout.lay_out(2, frequencies, 3);
  for (int p = 0; p < layout.count(); ++p) layout.write_first_record(p);
  // Block b holds frequencies 64 b + 1 .. 64 b + 64, the first frequency excepted. They are put
  // in place two by two in reverse order, as workers finish them, and counted in in order.
  std::vector<std::unique_ptr<RecordBlock>> block(blocks);
  auto texts = std::make_unique<BlockText[]>(blocks);
  for (int b = 0; b < blocks; ++b) {
    block[b] = std::make_unique<RecordBlock>();
    const int start = b == 0 ? 2 : b * block_frequency_capacity + 1;
    block[b]->clear(layout, start, texts[b].text);
    BlockRecordSink into_block(*block[b]);
    for (int i = start; i <= (b + 1) * block_frequency_capacity && i <= frequencies; ++i) {
      block[b]->start_frequency();
      write_frequency(into_block, first, second, i);
      block[b]->finish_frequency();
    }
  }
  for (int b = 0; b < blocks; b += 2) {
    if (b + 1 < blocks) {
      ASSERT_TRUE(block[b + 1]->place());
    }
    ASSERT_TRUE(block[b]->place());
  }
  for (int b = 0; b < blocks; ++b) block[b]->hand_over();
  EXPECT_EQ(first.failed_write_record(), -1);
  first.close();
  second.close();
  EXPECT_EQ(read_file(folder.path() / "BLOCKS1.OUT"), read_file(folder.path() / "DIRECT1.OUT"));
  EXPECT_EQ(read_file(folder.path() / "BLOCKS2.OUT"), read_file(folder.path() / "DIRECT2.OUT"));
  EXPECT_EQ(read_file(folder.path() / "BLOCKS2.OUT").size(),
            static_cast<std::size_t>(frequencies) * 48);
}

// Lays out frequency 1 as OUTPUT writes it, then writes `departing` in the first frequency of a
// block.
template <class Departing>
void format_departing_frequency(Departing departing) {
  InTempFolder folder;
  OutputFile first, second;
  first.open("ONE.OUT");
  second.open("TWO.OUT");
  RecordLayout layout;
  {
    LayoutRecordingSink first_frequency(layout);
    write_frequency(first_frequency, first, second, 1);
  }
  layout.lay_out(2, 100, 3);
  auto text = std::make_unique<BlockText>();
  auto block = std::make_unique<RecordBlock>();
  block->clear(layout, 2, text->text);
  BlockRecordSink into_block(*block);
  block->start_frequency();
  departing(into_block, first, second);
  block->finish_frequency();
}

TEST(RecordBlockDeathTest, AFrequencyThatDepartsFromTheFirstEndsTheRun) {
  const auto subscript =
      ::testing::HasSubstr("F6096: $DEBUG\r\n- array subscript expression out of range");
  // A record of another length.
  EXPECT_EXIT(format_departing_frequency([](RecordSink& records, OutputFile& first, OutputFile&) {
                records.start_record(first, 52);
              }),
              ::testing::ExitedWithCode(1), subscript);
  // The files in another order.
  EXPECT_EXIT(format_departing_frequency([](RecordSink& records, OutputFile&, OutputFile& second) {
                records.start_record(second, 46);
              }),
              ::testing::ExitedWithCode(1), subscript);
  // One record fewer: the frequency ends before the second file's.
  EXPECT_EXIT(format_departing_frequency([](RecordSink& records, OutputFile& first, OutputFile&) {
                char* p = records.start_record(first, 53);
                std::string(53, 'a').copy(p, 53);
                records.finish_record(first, p + 53);
              }),
              ::testing::ExitedWithCode(1), subscript);
}

TEST(RecordBlockDeathTest, AFirstFrequencyWithTwoRecordsForOneFileEndsTheRun) {
  auto twice = [] {
    InTempFolder folder;
    OutputFile file;
    file.open("ONE.OUT");
    RecordLayout layout;
    LayoutRecordingSink first_frequency(layout);
    for (int k = 0; k < 2; ++k) {
      char* p = first_frequency.start_record(file, 8);
      std::string(8, 'x').copy(p, 8);
      first_frequency.finish_record(file, p + 8);
    }
  };
  EXPECT_EXIT(twice(), ::testing::ExitedWithCode(1), ::testing::HasSubstr("F6096: $DEBUG"));
}

}  // namespace
}  // namespace tavro
