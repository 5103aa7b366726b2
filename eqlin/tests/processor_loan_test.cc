// Processors lent to one analysis: every piece runs once, on no more threads than were lent,
// a piece's failure reaches the caller, and a run writes the same bytes however many are lent.
#include "eqlin/processor_loan.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "eqlin/tests/eqlin_run.h"
#include "eqlin/tests/folder_files.h"
#include "eqlin/tests/sine_record.h"
#include "test_support/temp_folder.h"

namespace eqlin {
namespace {

TEST(ProcessorLoan, RunsEveryPieceOnceOnTheThreadsLentAndGivesThemBack) {
  ProcessorLoan office;
  office.set_idle(3);
  for (const std::size_t pieces : {0, 1, 2, 100}) {
    Loan loan = office.borrow(8);
    EXPECT_EQ(loan.participants(), 4u);
    EXPECT_EQ(office.idle(), 0u);
    std::vector<std::atomic<int>> runs(pieces);
    std::vector<std::thread::id> by(pieces);
    loan.run(pieces, [&](std::size_t k, unsigned participant) {
      ASSERT_LT(participant, loan.participants());
      ++runs[k];
      by[k] = std::this_thread::get_id();
    });
    for (std::size_t k = 0; k < pieces; ++k) EXPECT_EQ(runs[k], 1) << "piece " << k;
    EXPECT_LE(std::set(by.begin(), by.end()).size(), 4u);
  }
  EXPECT_EQ(office.idle(), 3u) << "the loan's processors not given back";
  // No more than asked for, and none where none is idle.
  EXPECT_EQ(office.borrow(2).participants(), 2u);
  office.set_idle(0);
  EXPECT_EQ(office.borrow(8).participants(), 1u);
}

TEST(ProcessorLoan, APieceThatFailsStopsTheRestAndReachesTheCaller) {
  for (const unsigned idle : {0u, 2u}) {
    ProcessorLoan office;
    office.set_idle(idle);
    Loan loan = office.borrow(3);
    std::atomic<int> begun{0};
    EXPECT_THAT(
        [&] {
          loan.run(1000, [&](std::size_t k, unsigned) {
            ++begun;
            if (k == 5) throw std::runtime_error("piece 5 failed");
          });
        },
        ::testing::ThrowsMessage<std::runtime_error>(::testing::StrEq("piece 5 failed")));
    // On one thread nothing after the failure runs; lent threads may finish theirs meanwhile.
    if (idle == 0) {
      EXPECT_EQ(begun.load(), 6);
    }
    // The loan still works after a failure.
    std::atomic<int> after{0};
    loan.run(10, [&](std::size_t, unsigned) { ++after; });
    EXPECT_EQ(after, 10);
  }
}

TEST(ProcessorLoan, ALoanWithinALoanTakesWhatIsLeft) {
  ProcessorLoan office;
  office.set_idle(3);
  Loan outer = office.borrow(2);
  std::atomic<int> inner_pieces{0};
  outer.run(2, [&](std::size_t, unsigned) {
    Loan inner = office.borrow(4);
    inner.run(50, [&](std::size_t, unsigned) { ++inner_pieces; });
  });
  EXPECT_EQ(inner_pieces, 100);
  EXPECT_EQ(office.idle(), 2u);
}

// The whole run with processors lent to its one motion: the spectra's oscillators, the
// smoothing and the transforms spread over them, and the same bytes as on one thread.
TEST(ProcessorLoanRun, AMotionOnLentProcessorsWritesTheSameBytesAsOnOne) {
  const test_support::ScopedTempDir folder;
  test_support::write_file(folder.path() / "record.at2",
                           testing_records::decaying_sine_at2(0.4, 2000, 0.002));
  test_support::write_file(folder.path() / "site.toml", R"(title = "lent"
[[layer]]
thickness = 8.0
vs = 160.0
unit_weight = 18.0
model = "darendeli"
plasticity_index = 20
[[layer]]
thickness = 14.0
vs = 260.0
unit_weight = 19.0
model = "darendeli"
plasticity_index = 10
[bedrock]
vs = 900.0
unit_weight = 22.0
[output]
depths = [4.0, 15.0]
[[motion]]
file = "record.at2"
)");
  const auto run_with = [&](const std::string& jobs, const std::string& out) {
    const testing_run::EqlinRun run = testing_run::run(
        {"-j", jobs, "-o", (folder.path() / out).string(), (folder.path() / "site.toml").string()});
    ASSERT_EQ(run.status, 0) << run.err;
  };
  run_with("1", "one");
  run_with("6", "six");
  const auto one = testing_files::files_under(folder.path() / "one");
  ASSERT_GT(one.size(), 5u);
  testing_files::expect_same_files(testing_files::files_under(folder.path() / "six"), one,
                                   "six processors for one motion");
}

}  // namespace
}  // namespace eqlin
