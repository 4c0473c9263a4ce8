#include "base/number.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace callroll {
namespace {

TEST(ReadNumberTest, TakesTheLongestDecimalPrefixAfterLeadingBlanks) {
  struct Case {
    const char* text;
    float value;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 0},
      {"  12", 12},
      {"12abc", 12},
      {"020", 20},
      {"-5", -5},
      {"+5", 5},
      {"1.5", 1.5f},
      {".5", 0.5f},
      {"5.", 5},
      {"1E3", 1000},
      {"1e3", 1000},
      {"2.5E-1", .25f},
      {"1E+2", 100},
      {"1E", 1},
      {"1E+", 1},
      {"1Ex", 1},
      {"-", 0},
      {".", 0},
      {"-.e5", 0},
      {"1,5", 1},
      {"1 2", 1},
      {"1.2.3", 1.2f},
      {"\t5", 0},
      {"1E-50", 0},
      {"-1E-50", 0},
      {"0E999999", 0},
      {" 14400", 14400},
      {"3.4028235e38", FLT_MAX},
      {"-3.4028235E38", -FLT_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    float value = 99;
    EXPECT_TRUE(readNumber(c.text, &value).ok());
    EXPECT_EQ(value, c.value);
  }
}

TEST(ReadNumberTest, FailsWithOverflowAboveSinglePrecisionAndKeepsTheValue) {
  for (const char* text :
       {"1E39", "-1E39", "3.5e38", "1e99999999999999999999", "1E39 5",
        // 2^128 - 2^103: the first value that rounds beyond the largest float.
        "340282356779733661637539395458142568448"}) {
    SCOPED_TRACE(text);
    float value = 7;
    EXPECT_EQ(readNumber(text, &value), Status::Fail(fail::kOverflow));
    EXPECT_EQ(value, 7);
  }
}

TEST(ReadSwitchTest, IsTrueOnlyForASingleYOfEitherCase) {
  struct Case {
    const char* text;
    bool value;
  };
  const Case cases[] = {{"Y", true},   {"y", true},    {" Y", false},
                        {"Y ", false}, {"Yes", false}, {"YES", false},
                        {"N", false},  {"", false},    {"YY", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readSwitch(c.text), c.value);
  }
}

}  // namespace
}  // namespace callroll
