// A node whose caller reads the list while other nodes record theirs, and the
// check before the plain pass that the ANSI bulletin is still its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fake/platform.h"
#include "run/run.h"
#include "support/bulletin_shape.h"
#include "support/case_name.h"

namespace callroll {
namespace {

// The local console of one node, through which another node's whole run
// happens while this node's caller reads the list: the first wait for a key
// runs `meanwhile`. Every other call goes to the fake's console.
class ConsoleWithAnotherNode : public Console {
 public:
  ConsoleWithAnotherNode(Console& screen, std::function<void()> meanwhile)
      : screen_(screen), meanwhile_(std::move(meanwhile)) {}
  Status write(std::string_view bytes) override { return screen_.write(bytes); }
  Status clear() override { return screen_.clear(); }
  Status resetWindow() override { return screen_.resetWindow(); }
  bool waitKey(int timeoutMs, std::string* key) override {
    if (meanwhile_) std::exchange(meanwhile_, nullptr)();
    return screen_.waitKey(timeoutMs, key);
  }
  Status beep() override { return screen_.beep(); }
  Status tone(int hertz, double ticks) override {
    return screen_.tone(hertz, ticks);
  }
  Status openChannel() override { return screen_.openChannel(); }
  bool channelOpen() const override { return screen_.channelOpen(); }
  Status channelWrite(std::string_view bytes) override {
    return screen_.channelWrite(bytes);
  }
  Status closeChannel() override { return screen_.closeChannel(); }

 private:
  Console& screen_;
  std::function<void()> meanwhile_;
};

// Node A's board in the fake's files: the sample board's settings with 40
// callers kept and the list shown, a local log-on of CALLER ON NODE A, and a
// list of three earlier callers. Returns that list.
std::vector<std::string> setUpNodeA(FakePlatform& fake) {
  fake.files["callroll.cfg"] =
      crLfFile({"x\\The Sample Board", "DOOR.SYS", kPlain, kAnsi, "5 255", "40",
                "1", "1", "0", "N", "1", "2", "Y", "N", "0", "99"});
  fake.files["DOOR.SYS"] = sampleDropFile({{10, "CALLER ON NODE A"}});
  fake.time = ClockTime{1, 5, 9, 5};
  std::vector<std::string> before = callerNames("EARLIER CALLER ", 3);
  fake.files[kAnsi] = bulletinListing(BulletinPass::kAnsi, before);
  fake.files[kPlain] = bulletinListing(BulletinPass::kPlain, before);
  return before;
}

// Node A's caller reads the ANSI list while node B records its caller in
// both bulletins; A's plain pass comes after. The lock is not held while A
// waits, and neither bulletin loses B's caller.
TEST(MultinodeTest, ACallerReadingTheListCostsNoOtherNodeItsPlaceOnTheList) {
  FakePlatform fake;
  const std::vector<std::string> before = setUpNodeA(fake);

  // Node B has a screen, a line and a clock of its own; the files are A's.
  FakePlatform other;
  other.time = fake.time;
  Platform& b = other.platform();
  Platform nodeB{fake.platform().files, b.line, b.ports, b.console, b.clock,
                 b.environment};
  bool lockHeldWhileWaiting = true;
  ConsoleWithAnotherNode console(fake.platform().console, [&] {
    lockHeldWhileWaiting = fake.eventsNamed("files.lock").size() !=
                           fake.eventsNamed("files.unlock").size();
    fake.files["DOOR.SYS"] = sampleDropFile({{10, "CALLER ON NODE B"}});
    callroll::Run(nodeB).execute();
  });
  Platform& a = fake.platform();
  Platform nodeA{a.files, a.line, a.ports, console, a.clock, a.environment};
  callroll::Run(nodeA).execute();

  EXPECT_FALSE(lockHeldWhileWaiting);
  EXPECT_FALSE(fake.files.count(kLog)) << fake.files[kLog];
  std::vector<std::string> list = {"CALLER ON NODE B", "CALLER ON NODE A"};
  list.insert(list.end(), before.begin(), before.end());
  Shape ansi = shapeOf(fake.files[kAnsi], BulletinPass::kAnsi);
  ASSERT_TRUE(ansi.complete) << ansi.fault;
  EXPECT_EQ(ansi.names(), list);
  Shape plain = shapeOf(fake.files[kPlain], BulletinPass::kPlain);
  ASSERT_TRUE(plain.complete) << plain.fault;
  EXPECT_EQ(plain.names(), list);
}

// What happens to the ANSI bulletin while node A's caller reads it, and
// whether A's plain pass then writes the plain bulletin of its own list.
struct MeanwhileCase {
  const char* name;
  friend void PrintTo(const MeanwhileCase& c, std::ostream* os) {
    *os << c.name;
  }
  std::function<void(FakePlatform&)> meanwhile;
  bool plainWritten;
  bool readBack;  // the plain pass reads the ANSI bulletin to compare it
};

class PlainPassCheckTest : public ::testing::TestWithParam<MeanwhileCase> {};

TEST_P(PlainPassCheckTest, WritesThePlainBulletinOnlyOverItsOwnAnsiBulletin) {
  const MeanwhileCase& c = GetParam();
  FakePlatform fake;
  const std::vector<std::string> before = setUpNodeA(fake);
  const std::string oldPlain = fake.files[kPlain];

  ConsoleWithAnotherNode console(fake.platform().console,
                                 [&] { c.meanwhile(fake); });
  Platform& a = fake.platform();
  Platform nodeA{a.files, a.line, a.ports, console, a.clock, a.environment};
  callroll::Run(nodeA).execute();

  auto plainLock = std::find(fake.events.rbegin(), fake.events.rend(),
                             std::string("files.lock:") + kAnsi + ".lck");
  ASSERT_NE(plainLock, fake.events.rend());
  bool readBack =
      std::find(fake.events.rbegin(), plainLock,
                std::string("files.openRead:") + kAnsi) != plainLock;
  EXPECT_EQ(readBack, c.readBack);
  if (!c.plainWritten) {
    EXPECT_EQ(fake.files[kPlain], oldPlain);
    return;
  }
  std::vector<std::string> list = {"CALLER ON NODE A"};
  list.insert(list.end(), before.begin(), before.end());
  Shape plain = shapeOf(fake.files[kPlain], BulletinPass::kPlain);
  ASSERT_TRUE(plain.complete) << plain.fault;
  EXPECT_EQ(plain.names(), list);
}

void rewriteAnsi(FakePlatform& fake, const std::string& bytes) {
  std::unique_ptr<OutputFile> out;
  ASSERT_TRUE(fake.platform().files.openWrite(kAnsi, {}, &out).ok());
  ASSERT_TRUE(out->write(bytes).ok());
  ASSERT_TRUE(out->close().ok());
}

INSTANTIATE_TEST_SUITE_P(
    Meanwhile, PlainPassCheckTest,
    ::testing::Values(
        // The file is the one A wrote: A need not read it back.
        MeanwhileCase{"Nothing", [](FakePlatform&) {}, true, false},
        MeanwhileCase{
            "ReplacedWithTheSameBytes",
            [](FakePlatform& fake) { rewriteAnsi(fake, fake.files[kAnsi]); },
            true, true},
        MeanwhileCase{"ReplacedWithAnotherList",
                      [](FakePlatform& fake) {
                        rewriteAnsi(fake,
                                    bulletinListing(BulletinPass::kAnsi,
                                                    callerNames("OTHER ", 5)));
                      },
                      false, true},
        MeanwhileCase{"ChangedInPlace",
                      [](FakePlatform& fake) { fake.files[kAnsi] += "\r\n"; },
                      false, true},
        // Without the file's identity A compares the text instead.
        MeanwhileCase{"IdentityUnknown",
                      [](FakePlatform& fake) {
                        fake.fail("files.identify", fail::kDeviceIoError);
                      },
                      true, true}),
    CaseName());

}  // namespace
}  // namespace callroll
