#include "solver/run_time.h"

#include <gtest/gtest.h>

#include "solver/fixed_array.h"

namespace tavro {
namespace {

void KKK_stub(FixedArray<float, 50>& WAVK, int J) {
  Routine routine("KKK");
  WAVK(J) = 1.0F;
}

TEST(RunTimeDeathTest, SubscriptReportNamesTheStatementAndTheActiveRoutines) {
  FixedArray<float, 50> WAVK;
  EXPECT_EXIT(KKK_stub(WAVK, 51), ::testing::ExitedWithCode(1),
              ::testing::MatchesRegex(
                  "\r\nsolver/tests/run_time_test.cc\\([0-9]+\\) : run-time error "
                  "F6096: \\$DEBUG\r\n- array subscript expression out of range\r\n"
                  "\r\nExecution traceback:\r\n"
                  "\t\tfrom KKK in solver/tests/run_time_test.cc\\([0-9]+\\)\r\n"
                  "\t\tfrom main program in solver/tests/run_time_test.cc\\([0-9]+\\)\r\n"));
}

}  // namespace
}  // namespace tavro
