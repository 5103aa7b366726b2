#include "period/single_byte_text.h"

#include <gtest/gtest.h>

namespace rodeda {
namespace {

TEST(SingleByteTextTest, KeepsLatinOneAndMarksTheRest) {
  EXPECT_EQ(single_byte_text(""), "");
  EXPECT_EQ(single_byte_text(" 2.5 s "), " 2.5 s ");
  EXPECT_EQ(single_byte_text("0,2\xC2\xB0"), "0,2\xB0");          // degree sign
  EXPECT_EQ(single_byte_text("\xC3\xA9t\xC3\xA9"), "\xE9t\xE9");  // é, as one byte each
  EXPECT_EQ(single_byte_text("\xE2\x82\xAC"
                             "5"),
            "?5");  // the euro sign has no place
}

}  // namespace
}  // namespace rodeda
