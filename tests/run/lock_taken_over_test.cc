// A run on a file system without locks, whose dot lock another run takes
// over while this one stalls: it must not replace the list, and leaves its
// caller pending instead; and a lock file left over that this user may not
// remove, named at once. Through the in-memory fake, which lets the other
// run take the lock at the worst moment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/platform.h"
#include "run/run.h"
#include "support/bulletin_shape.h"

namespace callroll {
namespace {

const std::string kOwn = std::string(kAnsi) + ".lck.own";
const std::string kPending = std::string(kAnsi) + ".pending.";

// The sample board on the fake, its caller NEW CALLER over three earlier
// callers, on a file system that refuses flock.
void setUpBoard(FakePlatform& fake) {
  sampleBoardOnFake(fake, "1", {{10, "NEW CALLER"}});
  fake.flockRefused = true;
}

const std::vector<std::string> kEarlier = {
    "EARLIER CALLER 1", "EARLIER CALLER 2", "EARLIER CALLER 3"};
std::vector<std::string> withNewCaller() {
  std::vector<std::string> names = {"NEW CALLER"};
  names.insert(names.end(), kEarlier.begin(), kEarlier.end());
  return names;
}

// Another host's run takes the own file over right before the first call
// of `op`.
void takenOverAt(FakePlatform& fake, const std::string& op) {
  fake.meanwhile(op, 1, [&fake] { fake.files[kOwn] = "other 5\n"; });
}

TEST(LockTakenOverTest, ARunWithoutFlockListsItsCallerAndLeavesNoFile) {
  FakePlatform fake;
  setUpBoard(fake);
  callroll::Run(fake.platform()).execute();
  EXPECT_EQ(shapeOf(fake.files[kAnsi], BulletinPass::kAnsi).names(),
            withNewCaller());
  EXPECT_EQ(shapeOf(fake.files[kPlain], BulletinPass::kPlain).names(),
            withNewCaller());
  std::vector<std::string> names;
  for (const auto& [path, contents] : fake.files) names.push_back(path);
  EXPECT_EQ(names, (std::vector<std::string>{"DOOR.SYS", kAnsi, kPlain,
                                             "callroll.cfg"}));
}

TEST(LockTakenOverTest, ALockTakenOverBeforeTheRenameLeavesTheCallerPending) {
  FakePlatform fake;
  setUpBoard(fake);
  fake.elapsedMs = 1234;
  const std::string ansi = fake.files[kAnsi], plain = fake.files[kPlain];
  takenOverAt(fake, std::string("file.write:") + kAnsi);
  callroll::Run(fake.platform()).execute();
  EXPECT_EQ(fake.files[kAnsi], ansi);
  EXPECT_EQ(fake.files[kPlain], plain);
  const std::string mine = kPending + "host.1.1234";
  ASSERT_EQ(fake.files[mine].size(), 75u);
  EXPECT_EQ(nameCell(fake.files[mine]), "NEW CALLER");
  EXPECT_EQ(
      fake.files[kLog],
      "Error  24 at line # 400 \r\n(Caller left pending in " + mine + ")\r\n");
  // The file of the run that took the lock over stays.
  EXPECT_EQ(fake.files[kOwn], "other 5\n");
}

// The pending rows this run took in stay beside the list for the run that
// took its lock over.
TEST(LockTakenOverTest, PendingRowsTakenInStayWhenTheLockIsTakenOver) {
  FakePlatform fake;
  setUpBoard(fake);
  const std::string waiting = kPending + "other.9.5";
  fake.files[waiting] = rowBody(callerRowFor("WAITING")) + "\r\n";
  takenOverAt(fake, std::string("file.write:") + kAnsi);
  callroll::Run(fake.platform()).execute();
  EXPECT_EQ(nameCell(fake.files[waiting]), "WAITING");
  EXPECT_EQ(shapeOf(fake.files[kAnsi], BulletinPass::kAnsi).names(), kEarlier);
}

TEST(LockTakenOverTest, ALockTakenOverBeforeThePlainBulletinLeavesItAsItIs) {
  FakePlatform fake;
  setUpBoard(fake);
  const std::string plain = fake.files[kPlain];
  takenOverAt(fake, std::string("file.write:") + kPlain);
  callroll::Run(fake.platform()).execute();
  EXPECT_EQ(shapeOf(fake.files[kAnsi], BulletinPass::kAnsi).names(),
            withNewCaller());
  EXPECT_EQ(fake.files[kPlain], plain);
  EXPECT_EQ(fake.files[kLog], "Error  24 at line # 400 \r\n(" +
                                  std::string(kPlain) +
                                  " left to the next run)\r\n");
  EXPECT_EQ(fake.files[kOwn], "other 5\n");
}

// Held by a live run of another host for the whole wait: the record says
// 24, a lock held elsewhere.
TEST(LockTakenOverTest, AnOwnFileHeldForTheWholeWaitIsCodeTwentyFour) {
  FakePlatform fake;
  setUpBoard(fake);
  fake.files[kOwn] = "other 5\n";
  fake.fileTimes[kOwn] = fake.fileSystemSeconds;
  callroll::Run(fake.platform()).execute();
  EXPECT_EQ(fake.files[kLog].substr(0, 26), "Error  24 at line # 400 \r\n");
  EXPECT_EQ(fake.elapsedMs, kBulletinLockWaitMs);
  EXPECT_EQ(fake.files[kOwn], "other 5\n");
}

// An own file left by a gone process of this host that this user may not
// move (another user's, in a sticky folder).
void leftOverUnmovable(FakePlatform& fake) {
  fake.files[kOwn] = "host 7\n";
  fake.goneProcesses = {7};
  fake.fail("files.rename:" + kOwn, fail::kPermissionDenied);
}

// No wait can free it: the run does not wait, keeps its caller pending and
// names the file for the sysop, with the move's code.
TEST(LockTakenOverTest, ALeftOverOwnFileThatMayNotBeMovedIsNamedAtOnce) {
  FakePlatform fake;
  setUpBoard(fake);
  fake.elapsedMs = 1234;
  const std::string ansi = fake.files[kAnsi], plain = fake.files[kPlain];
  leftOverUnmovable(fake);
  callroll::Run(fake.platform()).execute();
  EXPECT_EQ(fake.elapsedMs, 1234);
  EXPECT_EQ(fake.files[kAnsi], ansi);
  EXPECT_EQ(fake.files[kPlain], plain);
  const std::string mine = kPending + "host.1.1234";
  EXPECT_EQ(nameCell(fake.files[mine]), "NEW CALLER");
  EXPECT_EQ(fake.files[kLog],
            "Error  70 at line # 400 \r\n(Could not remove stale lock " + kOwn +
                ": caller left pending in " + mine + ")\r\n");
  EXPECT_EQ(fake.files[kOwn], "host 7\n");
}

TEST(LockTakenOverTest, ALeftOverOwnFileBeforeThePlainBulletinIsNamed) {
  FakePlatform fake;
  setUpBoard(fake);
  const std::string plain = fake.files[kPlain];
  fake.meanwhile("files.lock", 2, [&fake] { leftOverUnmovable(fake); });
  callroll::Run(fake.platform()).execute();
  EXPECT_EQ(shapeOf(fake.files[kAnsi], BulletinPass::kAnsi).names(),
            withNewCaller());
  EXPECT_EQ(fake.files[kPlain], plain);
  EXPECT_EQ(fake.files[kLog],
            "Error  70 at line # 400 \r\n(Could not remove "
            "stale lock " +
                kOwn + ": " + std::string(kPlain) +
                " left to the next run)\r\n");
}

}  // namespace
}  // namespace callroll
