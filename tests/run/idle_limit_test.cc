// A caller who never answers a MORE or end prompt, and a local operator who
// never presses a key: every wait for a key ends after the inactivity limit
// as for a lost carrier, measured on the platform's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "platform/fake/platform.h"
#include "run/run.h"
#include "support/bulletin_shape.h"
#include "support/case_name.h"

namespace callroll {
namespace {

constexpr int kSilence = FakePlatform::kSilence;

struct WaitCase {
  const char* name;
  friend void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }
  bool remote;
  const char* breaks;   // 30: a MORE prompt; 1: the end prompt only
  const char* setting;  // CALLROLL_IDLE_SECONDS, or none
  std::string timeout;  // the event of a wait that timed out
  size_t waits;         // how many of them the limit allows
};

class IdleLimitTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(IdleLimitTest, EndsTheWaitAsForALostCarrier) {
  const WaitCase& c = GetParam();
  FakePlatform fake;
  fake.files["callroll.cfg"] =
      crLfFile({"x\\The Sample Board", "DOOR.SYS", kPlain, kAnsi, "5 255", "40",
                "1", "1", "0", "N", c.breaks, "2", "Y", "N", "0", "99"});
  fake.files["DOOR.SYS"] = sampleDropFile(
      {{1, c.remote ? "COM2:" : "COM0:"}, {10, "NEW CALLER"}, {20, "GR"}});
  fake.registers[766] = {0xB0};
  fake.environment = {"HOME=/"};
  if (c.setting)
    fake.environment.push_back(std::string(kIdleVariable) + "=" + c.setting);
  // Far more waits than the limit allows, so that only the limit ends them.
  fake.lineInput.assign(20000, kSilence);
  fake.keys.assign(20000, "");
  callroll::Run(fake.platform()).execute();

  std::vector<std::string> timeouts;
  for (const std::string& e : fake.events)
    if (e == c.timeout) timeouts.push_back(e);
  EXPECT_EQ(timeouts.size(), c.waits);
  // Then the local screen of a lost carrier, and nothing else in between.
  auto last = std::find(fake.events.rbegin(), fake.events.rend(), c.timeout);
  ASSERT_NE(last, fake.events.rend());
  std::vector<std::string> next(last.base(),
                                std::min(last.base() + 3, fake.events.end()));
  EXPECT_EQ(next, (std::vector<std::string>{"console.window", "console.clear",
                                            "console.write:\r\n\r\n\r\n\r\n"}));
  // The run went on to its exit: the plain bulletin caught up, then DTR
  // raised in a remote run, the console channel closed in a local one.
  Shape plain = shapeOf(fake.files[kPlain], BulletinPass::kPlain);
  ASSERT_TRUE(plain.complete) << plain.fault;
  EXPECT_EQ(plain.names(), std::vector<std::string>{"NEW CALLER"});
  EXPECT_EQ(fake.events.back(),
            c.remote ? "ports.write:764=1" : "channel.close");
  EXPECT_FALSE(fake.files.count(kLog)) << fake.files[kLog];
}

INSTANTIATE_TEST_SUITE_P(
    Waits, IdleLimitTest,
    ::testing::Values(
        // Two seconds: 40 waits of 50 ms on the line, 2 of 1 s locally.
        WaitCase{"RemoteMorePrompt", true, "30", "2", "line.read:timeout", 40},
        WaitCase{"RemoteEndPrompt", true, "1", "2", "line.read:timeout", 40},
        WaitCase{"LocalMorePrompt", false, "30", "2", "console.key:timeout", 2},
        WaitCase{"LocalKeyAfterTheList", false, "1", "2", "console.key:timeout",
                 2},
        // Without the setting, five minutes.
        WaitCase{"RemoteMorePromptByDefault", true, "30", nullptr,
                 "line.read:timeout", 6000},
        WaitCase{"LocalMorePromptByDefault", false, "30", nullptr,
                 "console.key:timeout", 300}),
    CaseName());

struct SettingCase {
  const char* name;
  friend void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }
  std::vector<std::string> environment;
  long long limitMs;
};

class IdleSettingTest : public ::testing::TestWithParam<SettingCase> {};

TEST_P(IdleSettingTest, TakesWholeSecondsInRangeAndElseFiveMinutes) {
  const SettingCase& c = GetParam();
  FakePlatform fake;
  fake.environment = c.environment;
  callroll::Run run(fake.platform());
  run.execute();  // fails at once: there is no configuration file
  EXPECT_EQ(run.idleLimitMs(), c.limitMs);
}

const long long kFiveMinutes = 5 * 60 * 1000;

INSTANTIATE_TEST_SUITE_P(
    Settings, IdleSettingTest,
    ::testing::Values(
        SettingCase{"Unset", {"HOME=/"}, kFiveMinutes},
        SettingCase{"ThirtySeconds", {"CALLROLL_IDLE_SECONDS=30"}, 30000},
        SettingCase{
            "AFractionCountsItsWholePart", {"CALLROLL_IDLE_SECONDS=1.9"}, 1000},
        SettingCase{"OneDay", {"CALLROLL_IDLE_SECONDS=86400"}, 86400000},
        SettingCase{
            "MoreThanADay", {"CALLROLL_IDLE_SECONDS=86401"}, kFiveMinutes},
        SettingCase{"Zero", {"CALLROLL_IDLE_SECONDS=0"}, kFiveMinutes},
        SettingCase{"Negative", {"CALLROLL_IDLE_SECONDS=-30"}, kFiveMinutes},
        SettingCase{"NoNumber", {"CALLROLL_IDLE_SECONDS=soon"}, kFiveMinutes},
        SettingCase{"Empty", {"CALLROLL_IDLE_SECONDS="}, kFiveMinutes},
        SettingCase{
            "OnlyTheNameAlike", {"CALLROLL_IDLE_SECONDSX=30"}, kFiveMinutes},
        SettingCase{"TheFirstOfTwo",
                    {"CALLROLL_IDLE_SECONDS=10", "CALLROLL_IDLE_SECONDS=20"},
                    10000}),
    CaseName());

}  // namespace
}  // namespace callroll
