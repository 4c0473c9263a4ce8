#include "bulletin/row_store.h"

#include <gtest/gtest.h>

#include <string>

namespace callroll {
namespace {

TEST(ShortTextTest, HoldsAtMostItsSizeAndComparesAsText) {
  ShortText<4> text = std::string("four");
  EXPECT_EQ(text.view(), "four");
  text.assign("longer");
  EXPECT_EQ(text.view(), "long");
  EXPECT_EQ(text, ShortText<4>("long"));
  text.assign("ab");
  EXPECT_EQ(text.size(), 2u);
  EXPECT_NE(text, ShortText<4>("abc"));
  text.assign("");
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(text, ShortText<4>());
}

}  // namespace
}  // namespace callroll
