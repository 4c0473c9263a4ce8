#include "run/reports.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/fake/platform.h"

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

namespace callroll {
namespace {

// A failing screen does not take the log's copy with it: the report comes
// before the screen is touched.
TEST(ReportsTest, EveryBoxIsReportedAsItsLinesWithoutPaddingEndedByLf) {
  const std::string d41(41, '-'), d48(48, '-');
  struct Case {
    const char* name;
    std::function<Status(Console&)> show;
    std::string reported;
  };
  const Case cases[] = {
      {"configuration", [](Console& c) { return showConfigurationBox(c); },
       d41 +
           "\nSomething is WRONG with  CALLROLL.CFG.\nIt is either missing "
           "from the Directory\nOr it is not configured correctly .......\n" +
           d41 + "\n"},
      {"drop file",
       [](Console& c) { return showDropFileBox(c, "C:\\BBS\\DOOR.SYS"); },
       d48 + "\n CALLROLL reports it Cannot find C:\\BBS\\DOOR.SYS\n" + d48 +
           "\n"},
      {"port file", [](Console& c) { return showPortFileBox(c, "Com3"); },
       "ERROR!!_____ Com3.DEF  not defined properly or missing..\n"},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.fail("console.clear", fail::kDeviceIoError);
    EXPECT_FALSE(c.show(fake.platform().console).ok()) << c.name;
    EXPECT_EQ(fake.reports, std::vector<std::string>{c.reported}) << c.name;
  }
}

}  // namespace
}  // namespace callroll
