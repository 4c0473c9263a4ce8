// How long a run may last: CALLROLL_MAX_SECONDS and the caller's time left
// in the drop file bound it, on the platform's clock. A caller who keeps the
// node with a key just before every inactivity limit is let go when the
// time is out, as if the caller had stopped the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "online/display.h"
#include "platform/fake/platform.h"
#include "run/run.h"
#include "run/run_length.h"
#include "support/bulletin_shape.h"
#include "support/case_name.h"

namespace callroll {
namespace {

constexpr int kSilence = FakePlatform::kSilence;
constexpr long long kHour = 3600 * 1000;

TEST(RunLengthTest, IsTheShorterOfTheMaximumAndTheCallersTimeLeft) {
  struct Case {
    const char* name;
    long long maxSeconds;
    const char* minutesLeft;
    long long ms;
  };
  const Case cases[] = {
      {"no time left given", 3600, "", kHour},
      {"one minute left", 3600, "1", 60000},
      {"leading blanks", 3600, " 2", 120000},
      {"a fraction of a minute", 3600, "1.5", 90000},
      {"more left than the maximum", 30, "1", 30000},
      {"far more left than the maximum", 3600, "1E30", kHour},
      {"zero", 3600, "0", kHour},
      {"negative", 3600, "-5", kHour},
      {"no number", 3600, "lots", kHour},
      {"too large for a number", 3600, "1E39", kHour},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runLengthMs(c.maxSeconds, c.minutesLeft), c.ms);
  }
}

// A board of 200 callers that a colour caller is shown with MORE prompts.
void setUpLongList(FakePlatform& fake, bool remote,
                   const std::string& minutesLeft,
                   const std::vector<std::string>& environment) {
  fake.files["callroll.cfg"] =
      crLfFile({"x\\The Sample Board", "DOOR.SYS", kPlain, kAnsi, "5 255",
                "200", "1", "1", "0", "N", "30", "2", "Y", "N", "0", "99"});
  fake.files["DOOR.SYS"] = sampleDropFile({{1, remote ? "COM2:" : "COM0:"},
                                           {10, "NEW CALLER"},
                                           {19, minutesLeft},
                                           {20, "GR"}});
  const std::vector<std::string> earlier = callerNames("EARLIER ", 199);
  fake.files[kAnsi] = bulletinListing(BulletinPass::kAnsi, earlier);
  fake.files[kPlain] = bulletinListing(BulletinPass::kPlain, earlier);
  fake.registers[766] = {0xB0};
  fake.environment = environment;
}

struct SettingCase {
  const char* name;
  friend void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }
  std::vector<std::string> environment;
  const char* minutesLeft;  // DOOR.SYS line 19
  long long lengthMs;
};

class RunLengthSettingTest : public ::testing::TestWithParam<SettingCase> {};

TEST_P(RunLengthSettingTest, CountsFromTheStartOfTheRun) {
  const SettingCase& c = GetParam();
  FakePlatform fake;
  setUpLongList(fake, false, c.minutesLeft, c.environment);
  fake.elapsedMs = 1234;
  callroll::Run run(fake.platform());
  run.execute();
  EXPECT_EQ(run.endsAtMs(), 1234 + c.lengthMs);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, RunLengthSettingTest,
    ::testing::Values(
        SettingCase{"AnHourByDefault", {"HOME=/"}, "", kHour},
        SettingCase{"TwoSeconds", {"CALLROLL_MAX_SECONDS=2"}, "", 2000},
        SettingCase{"AFractionCountsItsWholePart",
                    {"CALLROLL_MAX_SECONDS=2.9"},
                    "",
                    2000},
        SettingCase{"OneDay", {"CALLROLL_MAX_SECONDS=86400"}, "", 24 * kHour},
        SettingCase{"MoreThanADay", {"CALLROLL_MAX_SECONDS=86401"}, "", kHour},
        SettingCase{"Zero", {"CALLROLL_MAX_SECONDS=0"}, "", kHour},
        SettingCase{"NoNumber", {"CALLROLL_MAX_SECONDS=soon"}, "", kHour},
        SettingCase{"TheFirstOfTwo",
                    {"CALLROLL_MAX_SECONDS=10", "CALLROLL_MAX_SECONDS=20"},
                    "",
                    10000},
        SettingCase{"TheCallersTimeLeftWhenShorter", {}, "3", 180000},
        SettingCase{
            "TheMaximumWhenShorter", {"CALLROLL_MAX_SECONDS=60"}, "3", 60000},
        SettingCase{"NoTimeLeftBoundsNothing", {}, "0", kHour}),
    CaseName());

struct KeepAliveCase {
  const char* name;
  friend void PrintTo(const KeepAliveCase& c, std::ostream* os) {
    *os << c.name;
  }
  bool remote;
  std::vector<std::string> environment;
  const char* minutesLeft;
  // The waits that time out before each key: on the line of 50 ms each, on
  // the local keyboard of 1 s each.
  int quietWaits;
  size_t morePrompts;  // the MORE prompts the caller is shown
  bool endPrompt;      // the list is shown to its end
};

class KeepAliveTest : public ::testing::TestWithParam<KeepAliveCase> {};

TEST_P(KeepAliveTest, EndsTheShowingAsAStopWhenTheTimeIsOut) {
  const KeepAliveCase& c = GetParam();
  FakePlatform fake;
  setUpLongList(fake, c.remote, c.minutesLeft, c.environment);
  // A key just before every inactivity limit, for far more prompts than
  // the list has.
  for (int prompt = 0; prompt < 50; ++prompt) {
    for (int i = 0; i < c.quietWaits; ++i) {
      fake.lineInput.push_back(kSilence);
      fake.keys.push_back("");
    }
    fake.lineInput.push_back('c');
    fake.keys.push_back("c");
  }
  callroll::Run(fake.platform()).execute();

  const std::string shown = c.remote ? fake.lineBytes() : fake.channelBytes();
  size_t prompts = 0;
  for (size_t at = shown.find(kMorePrompt); at != std::string::npos;
       at = shown.find(kMorePrompt, at + 1))
    ++prompts;
  EXPECT_EQ(prompts, c.morePrompts);
  EXPECT_EQ(shown.find(kEndPrompt) != std::string::npos, c.endPrompt);
  // No lost carrier: the stop's own way out.
  EXPECT_EQ(
      std::count(fake.events.begin(), fake.events.end(), "console.window"), 0);
  // The plain bulletin written, with the caller on top of the whole list.
  Shape plain = shapeOf(fake.files[kPlain], BulletinPass::kPlain);
  ASSERT_TRUE(plain.complete) << plain.fault;
  ASSERT_EQ(plain.names().size(), 200u);
  EXPECT_EQ(plain.names()[0], "NEW CALLER");
  EXPECT_FALSE(fake.files.count(kLog)) << fake.files[kLog];
  if (c.remote) {
    EXPECT_TRUE(fake.lineBytes().ends_with(" \r\n\r\r"));
    EXPECT_EQ(fake.events.back(), "ports.write:764=1");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Callers, KeepAliveTest,
    ::testing::Values(
        // 1.95 s a prompt: the third is the one the time ends.
        KeepAliveCase{"RemoteAgainstFiveSeconds",
                      true,
                      {"CALLROLL_IDLE_SECONDS=2", "CALLROLL_MAX_SECONDS=5"},
                      "",
                      39,
                      3,
                      false},
        // 1 s a prompt: the fifth.
        KeepAliveCase{"LocalAgainstFiveSeconds",
                      false,
                      {"CALLROLL_IDLE_SECONDS=2", "CALLROLL_MAX_SECONDS=5"},
                      "",
                      1,
                      5,
                      false},
        // 59.95 s a prompt against one minute left: the second.
        KeepAliveCase{"RemoteAgainstItsMinuteLeft",
                      true,
                      {"CALLROLL_IDLE_SECONDS=60"},
                      "1",
                      1199,
                      2,
                      false},
        // With time enough the same caller sees the whole list.
        KeepAliveCase{"RemoteWithTimeEnough",
                      true,
                      {"CALLROLL_IDLE_SECONDS=2", "CALLROLL_MAX_SECONDS=600"},
                      "",
                      39,
                      10,
                      true}),
    CaseName());

}  // namespace
}  // namespace callroll
