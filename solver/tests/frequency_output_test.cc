// OUTPUT driven alone: it hands one frequency's records to the sink it is given, and touches no
// file itself.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "solver/capacities.h"
#include "solver/frequency_output.h"
#include "solver/model_data.h"
#include "solver/record_sink.h"
#include "solver/solver_files.h"

namespace tavro {
namespace {

// Keeps each record with the file it is for, in the order they are given.
class RecordingSink final : public RecordSink {
 public:
  std::vector<std::pair<const OutputFile*, std::string>> records;

 private:
  char* start(OutputFile& file, std::size_t length, std::source_location) override {
    started_ = &file;
    room_.assign(length + 2, '#');
    return room_.data();
  }
  void finish(OutputFile& file, char* end) override {
    ASSERT_EQ(&file, started_);
    records.emplace_back(&file, std::string(room_.data(), end));
  }

  const OutputFile* started_ = nullptr;
  std::string room_;
};

FrequencyComplex TF;
LayerComplex UDEP, SDEP;

TEST(Output, GivesTheSinkTavroOutsRecordThenOnePerBoundary) {
  const int N = layer_capacity, NF = frequency_capacity, NL = 1, I = 2;
  const float W = 2.5F;
  TF(I) = {3.0F, -4.0F};
  UDEP(1) = {0.5F, 0.0F};
  SDEP(1) = {0.0F, -1.25F};
  UDEP(2) = {0.25F, 0.125F};
  SDEP(2) = {-2.0F, 10.0F};
  // The files are not open: a record written to one of them would end the run.
  RecordingSink sink;
  OUTPUT(N, NL, NF, I, W, TF, UDEP, SDEP, sink);
  // Fields: I6, then W, H(I) and |H(I)| in E11 with one blank and two; U(J), two blanks, S(J).
  const std::vector<std::pair<const OutputFile*, std::string>> expected = {
      {&TAVRO_OUT, "     2   .250E+01    .300E+01  -.400E+01     .500E+01"},
      {&boundary_files(1), "   .500E+00   .000E+00     .000E+00  -.125E+01"},
      {&boundary_files(2), "   .250E+00   .125E+00    -.200E+01   .100E+02"},
  };
  EXPECT_EQ(sink.records, expected);
}

}  // namespace
}  // namespace tavro
