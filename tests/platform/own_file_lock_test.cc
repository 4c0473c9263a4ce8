// The dot lock of a file system without locks, on the fake: who holds the
// own file, when it is taken over, by which clock its age is told, and that
// a holder removes only its own file.
#include "platform/own_file_lock.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "platform/fake/platform.h"
#include "support/case_name.h"

namespace callroll {
namespace {

const std::string kLockPath = "/b/LAST.ANS.lck";
const std::string kOwn = kLockPath + ".own";
constexpr int kWaitMs = 10000;

// A fake without flock whose own file, when the case puts one there, is
// as the case says.
struct OwnFileCase {
  const char* name;
  std::function<void(FakePlatform&)> put;
  // The wait until the lock was had; -1: never, the wait ran out.
  long long fromMs, toMs;
};

void PrintTo(const OwnFileCase& c, std::ostream* os) { *os << c.name; }

// An own file holding `text`, `age` seconds old by the file system's clock.
std::function<void(FakePlatform&)> ownFile(
    std::string text, long long age,
    std::function<void(FakePlatform&)> more = nullptr) {
  return [=](FakePlatform& fake) {
    fake.files[kOwn] = text;
    fake.fileTimes[kOwn] = fake.fileSystemSeconds - age;
    if (more) more(fake);
  };
}

// The own file's next `looks` looks cannot read it (-1: none can), as for
// another user's file; `ownerMayRead` false: nor may its owner.
std::function<void(FakePlatform&)> unreadable(int looks,
                                              bool ownerMayRead = true) {
  return [=](FakePlatform& fake) {
    fake.fail("files.openRead:" + kOwn, fail::kPermissionDenied, 1, looks);
    if (!ownerMayRead) fake.ownerUnreadable.insert(kOwn);
  };
}

class OwnFileLockTest : public ::testing::TestWithParam<OwnFileCase> {};

TEST_P(OwnFileLockTest, TakesTheOwnFileOverOnlyWhenItsHolderIsKnownGone) {
  const OwnFileCase& c = GetParam();
  FakePlatform fake;
  fake.flockRefused = true;
  // This machine's clock far from the file system's: it must not count.
  fake.time = ClockTime{12, 31, 23, 59};
  if (c.put) c.put(fake);
  const std::string before = fake.files.count(kOwn) ? fake.files[kOwn] : "";
  std::unique_ptr<FileLock> lock;
  Status status = fake.platform().files.lock(kLockPath, kWaitMs, &lock);
  if (c.fromMs < 0) {
    EXPECT_EQ(status.code(), fail::kDeviceTimeout);
    EXPECT_EQ(fake.elapsedMs, kWaitMs);
    EXPECT_EQ(fake.files[kOwn], before);
    // The temporary is gone again.
    EXPECT_EQ(fake.files.size(), 1u);
    return;
  }
  ASSERT_TRUE(status.ok()) << status.code();
  EXPECT_GE(fake.elapsedMs, c.fromMs);
  EXPECT_LE(fake.elapsedMs, c.toMs);
  EXPECT_EQ(fake.files[kOwn], "host 1\n");
  EXPECT_TRUE(lock->held());
  EXPECT_EQ(fake.files.size(), 1u) << "a temporary or a file set aside left";
  lock.reset();
  EXPECT_TRUE(fake.files.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Holders, OwnFileLockTest,
    ::testing::Values(
        OwnFileCase{"NoOwnFile", nullptr, 0, 0},
        OwnFileCase{"ALiveProcessOfThisHost", ownFile("host 7\n", 0), -1, -1},
        OwnFileCase{"AGoneProcessOfThisHost",
                    ownFile("host 7\n", 0,
                            [](FakePlatform& f) { f.goneProcesses = {7}; }),
                    0, 0},
        OwnFileCase{"AnEmptyFile", ownFile("", 0), 0, 0},
        OwnFileCase{"ATextNoDoorWrites", ownFile("locked by hand", 0), 0, 0},
        OwnFileCase{"AProcessOfAnotherHost", ownFile("other 7\n", 0), -1, -1},
        // The pid says nothing on another host: it may be this one's.
        OwnFileCase{"AnotherHostsProcessOfAGonePid",
                    ownFile("other 7\n", 0,
                            [](FakePlatform& f) { f.goneProcesses = {7}; }),
                    -1, -1},
        OwnFileCase{"AnotherHostPastTheAge", ownFile("other 7\n", 121), 0, 0},
        // Waits until it is 121 s old by the file system's clock.
        OwnFileCase{"AnotherHostNearTheAge", ownFile("other 7\n", 115), 6000,
                    7000},
        OwnFileCase{"AStalledProcessOfThisHostPastTheAge",
                    ownFile("host 7\n", 121), 0, 0},
        // Another user's door may hold it: only its age tells.
        OwnFileCase{"AnUnreadableFile",
                    ownFile("other 7\n", 0,
                            [](FakePlatform& f) {
                              f.fail("files.openRead:" + kOwn, 70);
                            }),
                    -1, -1},
        // No door makes one of these, nor can hold one it cannot read.
        OwnFileCase{"AnUnreadableEmptyFile", ownFile("", 0, unreadable(1)), 0,
                    0},
        OwnFileCase{"AnUnreadableFileLongerThanAnyHoldersText",
                    ownFile(std::string(kOwnFileTextBytes + 1, 'x') + "\n", 0,
                            unreadable(1)),
                    0, 0},
        OwnFileCase{"AnUnreadableFileItsOwnerMayNotRead",
                    ownFile("other 7\n", 0, unreadable(1, false)), 0, 0},
        // Unreadable at its one look: this run's own file is read later.
        OwnFileCase{"AnUnreadableFilePastTheAge",
                    ownFile("", 121,
                            [](FakePlatform& f) {
                              f.fail("files.openRead:" + kOwn, 70, 1, 1);
                            }),
                    0, 0}),
    CaseName());

// An own file whose move aside fails with `moveCode`, as the case says.
struct RefusedMoveCase {
  const char* name;
  std::function<void(FakePlatform&)> put;
  int moveCode;
  // The lock's outcome, and the wait until it came.
  int code;
  long long waitedMs;
  bool namedLeftOver;
};

void PrintTo(const RefusedMoveCase& c, std::ostream* os) { *os << c.name; }

class RefusedMoveTest : public ::testing::TestWithParam<RefusedMoveCase> {};

// Another user's file in a sticky folder: judged left over, it can still
// never be moved by this user, so no wait can free the lock.
TEST_P(RefusedMoveTest, ALeftOverFileThatMayNotBeMovedEndsTheWaitAtOnce) {
  const RefusedMoveCase& c = GetParam();
  FakePlatform fake;
  fake.flockRefused = true;
  c.put(fake);
  const std::string before = fake.files[kOwn];
  fake.fail("files.rename:" + kOwn, c.moveCode);
  std::unique_ptr<FileLock> lock;
  std::string leftOver = "from before";
  Status status =
      fake.platform().files.lock(kLockPath, kWaitMs, &lock, &leftOver);
  EXPECT_EQ(status.code(), c.code);
  EXPECT_EQ(fake.elapsedMs, c.waitedMs);
  EXPECT_EQ(leftOver, c.namedLeftOver ? kOwn : "");
  EXPECT_FALSE(lock);
  EXPECT_EQ(fake.files[kOwn], before);
  EXPECT_EQ(fake.files.size(), 1u) << "the temporary is left";
}

INSTANTIATE_TEST_SUITE_P(
    Holders, RefusedMoveTest,
    ::testing::Values(
        RefusedMoveCase{"AGoneProcessOfThisHost",
                        ownFile("host 7\n", 0,
                                [](FakePlatform& f) { f.goneProcesses = {7}; }),
                        fail::kPermissionDenied, fail::kPermissionDenied, 0,
                        true},
        RefusedMoveCase{"AnEmptyFile", ownFile("", 0), fail::kPermissionDenied,
                        fail::kPermissionDenied, 0, true},
        RefusedMoveCase{"AnotherHostPastTheAge", ownFile("other 7\n", 121),
                        fail::kPermissionDenied, fail::kPermissionDenied, 0,
                        true},
        // Stale only once 121 s old: the wait up to then is a wait as any.
        RefusedMoveCase{"AnotherHostNearTheAge", ownFile("other 7\n", 115),
                        fail::kPermissionDenied, fail::kPermissionDenied, 6130,
                        true},
        // Never stale, so never moved: the wait runs out as before.
        RefusedMoveCase{"ALiveHolder", ownFile("other 7\n", 0),
                        fail::kPermissionDenied, fail::kDeviceTimeout, kWaitMs,
                        false},
        // A move that may work at the next try is tried again until then.
        RefusedMoveCase{"AMoveFailingOtherwise", ownFile("other 7\n", 121),
                        fail::kDeviceIoError, fail::kDeviceTimeout, kWaitMs,
                        false}),
    CaseName());

TEST(OwnFileLockTest, ATimeOutOfZeroTriesOnceWithoutSleeping) {
  FakePlatform fake;
  fake.flockRefused = true;
  ownFile("other 7\n", 0)(fake);
  std::unique_ptr<FileLock> lock;
  EXPECT_EQ(fake.platform().files.lock(kLockPath, 0, &lock).code(),
            fail::kDeviceTimeout);
  EXPECT_EQ(fake.elapsedMs, 0);
}

TEST(OwnFileLockTest, AFolderWhereNoFileCanBeMadeGivesItsCode) {
  FakePlatform fake;
  fake.flockRefused = true;
  fake.fail("files.writeNewFile", fail::kPermissionDenied);
  std::unique_ptr<FileLock> lock;
  EXPECT_EQ(fake.platform().files.lock(kLockPath, kWaitMs, &lock).code(),
            fail::kPermissionDenied);
  EXPECT_EQ(fake.elapsedMs, 0);
}

// A run stalled past the age rule finds its lock taken over, and its
// release leaves the file of the run that took it.
TEST(OwnFileLockTest, AHolderWhoseFileWasTakenOverNeitherHoldsNorRemovesIt) {
  FakePlatform fake;
  fake.flockRefused = true;
  std::unique_ptr<FileLock> stalled;
  ASSERT_TRUE(fake.platform().files.lock(kLockPath, kWaitMs, &stalled).ok());
  fake.files[kOwn] = "other 9\n";
  EXPECT_FALSE(stalled->held());
  stalled.reset();
  EXPECT_EQ(fake.files[kOwn], "other 9\n");
}

// Two processes of one host: the second waits out the first, takes over once
// it is gone, and the first, back, finds it no longer holds the lock.
TEST(OwnFileLockTest, ASecondProcessTakesOverOnlyOnceTheFirstIsGone) {
  FakePlatform fake;
  fake.flockRefused = true;
  std::unique_ptr<FileLock> first, second;
  ASSERT_TRUE(fake.platform().files.lock(kLockPath, kWaitMs, &first).ok());
  fake.processId = 2;
  EXPECT_EQ(fake.platform().files.lock(kLockPath, 1000, &second).code(),
            fail::kDeviceTimeout);
  EXPECT_TRUE(first->held());
  EXPECT_EQ(fake.files[kOwn], "host 1\n");
  fake.goneProcesses = {1};
  ASSERT_TRUE(fake.platform().files.lock(kLockPath, 1000, &second).ok());
  EXPECT_EQ(fake.files[kOwn], "host 2\n");
  EXPECT_FALSE(first->held());
  EXPECT_TRUE(second->held());
  first.reset();
  EXPECT_EQ(fake.files[kOwn], "host 2\n");
  second.reset();
  EXPECT_FALSE(fake.files.count(kOwn));
}

TEST(OwnFileLockTest, AHoldersTextNamesItsHostAndProcess) {
  EXPECT_EQ(ownFileText("node-7.example", 4321), "node-7.example 4321\n");
}

}  // namespace
}  // namespace callroll
