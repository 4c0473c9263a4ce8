#include "run/reports.h"

#include <gtest/gtest.h>

namespace callroll {
namespace {

TEST(ReportsTest, NumberTextHasASignPositionAndATrailingBlank) {
  EXPECT_EQ(numberText(53), " 53 ");
  EXPECT_EQ(numberText(0), " 0 ");
  EXPECT_EQ(numberText(-5), "-5 ");
  EXPECT_EQ(numberText(400), " 400 ");
}

TEST(ReportsTest, ErrorLogRecordCarriesTheNoteOfItsPhase) {
  EXPECT_EQ(errorLogRecord({53, PhaseNumber::kPreviousBulletin}),
            "Error  53 at line # 400 \r\n");
  EXPECT_EQ(
      errorLogRecord({61, PhaseNumber::kWriteBulletin}),
      "Error  61 at line # 500 \r\n(Possibly in use on other Node ?)\r\n");
  EXPECT_EQ(errorLogRecord({68, PhaseNumber::kOpenLine}),
            "Error  68 at line # 700 \r\n(Could not open Modem)\r\n");
  EXPECT_EQ(errorLogRecord({-1, PhaseNumber::kShowing}),
            "Error -1 at line # 910 \r\n");
}

}  // namespace
}  // namespace callroll
