// A run that leaves pass Ansi early (a stop at a MORE prompt, a lost
// carrier, a caller gone idle) still writes the plain bulletin of its list
// on its way out, and sends nothing more to the line than the farewell.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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
constexpr int kHangUp = FakePlatform::kHangUp;
const std::string kFarewellBytes = " \r\n\r\r";

// The sample board on the fake: a remote colour caller on COM2 with the
// list shown; thirty opening line breaks (`breaks`) make the ANSI bulletin
// long enough for a MORE prompt, one leaves it without any.
void setUpRemoteCaller(FakePlatform& fake, const std::string& breaks) {
  sampleBoardOnFake(fake, breaks,
                    {{1, "COM2:"}, {10, "NEW CALLER"}, {20, "GR"}});
}

// The bytes sent on the line after event `after` (the last one of that
// text).
std::string lineBytesAfter(const FakePlatform& fake, const std::string& after) {
  auto from = std::find(fake.events.rbegin(), fake.events.rend(), after);
  std::string bytes;
  if (from == fake.events.rend()) return "no event " + after;
  for (auto it = from.base(); it != fake.events.end(); ++it)
    if (it->rfind("line.write:", 0) == 0) bytes += it->substr(11);
  return bytes;
}

struct RoadCase {
  const char* name;
  friend void PrintTo(const RoadCase& c, std::ostream* os) { *os << c.name; }
  const char* breaks;
  std::vector<int> lineInput;
  std::vector<std::uint8_t> status;  // modem status, one per read
};

class PlainCatchUpTest : public ::testing::TestWithParam<RoadCase> {};

TEST_P(PlainCatchUpTest, WritesThePlainBulletinOfTheListAndOnlyTheFarewell) {
  const RoadCase& c = GetParam();
  FakePlatform fake;
  setUpRemoteCaller(fake, c.breaks);
  fake.lineInput.assign(c.lineInput.begin(), c.lineInput.end());
  if (!c.status.empty())
    fake.registers[766].assign(c.status.begin(), c.status.end());
  callroll::Run run(fake.platform());
  run.execute();

  Shape ansi = shapeOf(fake.files[kAnsi], BulletinPass::kAnsi);
  ASSERT_TRUE(ansi.complete) << ansi.fault;
  EXPECT_EQ(ansi.names().front(), "NEW CALLER");
  Shape plain = shapeOf(fake.files[kPlain], BulletinPass::kPlain);
  ASSERT_TRUE(plain.complete) << plain.fault;
  EXPECT_EQ(plain.bodies, ansi.bodies);
  // The plain pass never ran: no second opening of the line, no showing.
  EXPECT_EQ(fake.eventsNamed("line.open").size(), 1u);
  EXPECT_EQ(lineBytesAfter(fake, std::string("file.close:") + kPlain),
            kFarewellBytes);
  EXPECT_FALSE(fake.files.count(kLog)) << fake.files[kLog];
  EXPECT_EQ(fake.events.back(), "ports.write:764=11");
}

std::vector<int> silences(int count) {
  return std::vector<int>(count, kSilence);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, PlainCatchUpTest,
    ::testing::Values(RoadCase{"StopAtAMorePrompt", "30", {'s'}, {}},
                      RoadCase{"CarrierDroppedAtAMorePrompt",
                               "30",
                               {kHangUp},
                               {0xB0, 0xB0, 0x30}},
                      RoadCase{"CarrierGoneAtTheFirstTest", "30", {}, {0x30}},
                      // Five minutes of 50 ms waits with no key.
                      RoadCase{"IdleAtAMorePrompt", "30", silences(6000), {}},
                      RoadCase{"IdleAtTheEndPrompt", "1", silences(6000), {}}),
    CaseName());

// Eight callers one after another, each stopping the list at its first
// MORE prompt: the plain bulletin keeps up with the ANSI one all along.
TEST(PlainCatchUpTest, EightCallersWhoEachStopTheListAreAllInThePlainBulletin) {
  FakePlatform fake;
  setUpRemoteCaller(fake, "30");
  std::vector<std::string> names = callerNames("EARLIER CALLER ", 3);
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    std::string name = "CALLER " + std::to_string(n);
    fake.files["DOOR.SYS"] =
        sampleDropFile({{1, "COM2:"}, {10, name}, {20, "GR"}});
    fake.lineInput = {'s'};
    callroll::Run(fake.platform()).execute();
    names.insert(names.begin(), name);
    Shape plain = shapeOf(fake.files[kPlain], BulletinPass::kPlain);
    ASSERT_TRUE(plain.complete) << plain.fault;
    EXPECT_EQ(plain.names(), names);
  }
}

// A failure of the catch-up is logged as one of pass Plain is, and the run
// ends through its closing steps: no farewell.
TEST(PlainCatchUpFailureTest, IsLoggedAsInPassPlain) {
  FakePlatform fake;
  setUpRemoteCaller(fake, "30");
  const std::string oldPlain = fake.files[kPlain];
  fake.lineInput = {'s'};
  fake.fail(std::string("file.close:") + kPlain, fail::kDiskFull);
  callroll::Run(fake.platform()).execute();
  EXPECT_EQ(
      fake.files[kLog],
      "Error  61 at line # 500 \r\n(Possibly in use on other Node ?)\r\n");
  EXPECT_EQ(fake.files[kPlain], oldPlain);
  EXPECT_EQ(lineBytesAfter(fake, std::string("file.abandon:") + kPlain), "");
}

}  // namespace
}  // namespace callroll
