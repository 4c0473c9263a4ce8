// The list the nodes of a board share: its lock, the callers left pending
// beside it and taken in by the next run that holds the lock, each failure
// reported and none decided. Through the in-memory fake.
#include "run/shared_list.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/fake/platform.h"

namespace callroll {
namespace {

const std::string kList = "/board/LASTCALL.ANS";
const std::string kPlainList = "/board/LASTCALL.ASC";
const std::string kPending = kList + ".pending.";

// The body of a caller's row whose cells are all `fill`.
std::string bodyOf(char fill) {
  const std::string divider = "\xB3";
  return std::string(24, fill) + divider + " " + std::string(19, fill) +
         divider + std::string(7, fill) + divider + " " + std::string(6, fill) +
         divider + std::string(5, fill) + divider + " " + std::string(4, fill);
}

// A row of a pending file: the body of a caller's row, then CR LF.
std::string rowOf(char fill) { return bodyOf(fill) + "\r\n"; }

// What a SharedList reported, as "path=code".
struct Reports {
  std::vector<std::string> seen;
  SharedList::Report report() {
    return [this](const std::string& path, int code) {
      seen.push_back(path + "=" + std::to_string(code));
    };
  }
};

TEST(SharedListTest, LocksTheFileTheBulletinsPathFinallyNames) {
  FakePlatform fake;
  fake.links["LASTCALL.ANS"] = kList;
  SharedList list(fake.platform().files, fake.platform().clock);
  ASSERT_TRUE(list.lock("LASTCALL.ANS"));
  list.unlock();
  EXPECT_EQ(fake.eventsNamed("files.lock"),
            std::vector<std::string>{"files.lock:" + kList + ".lck"});
  EXPECT_EQ(fake.eventsNamed("files.unlock").size(), 1u);
}

TEST(SharedListTest, APathThatCannotBeResolvedIsLockedAsItIsNamed) {
  FakePlatform fake;
  fake.fail("files.resolve", fail::kPermissionDenied);
  SharedList list(fake.platform().files, fake.platform().clock);
  ASSERT_TRUE(list.lock("LASTCALL.ANS"));
  EXPECT_EQ(fake.eventsNamed("files.lock"),
            std::vector<std::string>{"files.lock:LASTCALL.ANS.lck"});
}

TEST(SharedListTest, ALockRefusedTellsItsCodeAndHoldsNothing) {
  for (int code : {fail::kDeviceTimeout, fail::kTooManyFiles}) {
    SCOPED_TRACE(code);
    FakePlatform fake;
    fake.fail("files.lock", code);
    SharedList list(fake.platform().files, fake.platform().clock);
    EXPECT_FALSE(list.lock(kList));
    EXPECT_EQ(list.lockFailure(), code);
    list.unlock();
    EXPECT_TRUE(fake.eventsNamed("files.unlock").empty());
  }
}

TEST(SharedListTest, ACallerLeftPendingIsAFileOfItsOwnBesideTheList) {
  FakePlatform fake;
  fake.elapsedMs = 1234;
  SharedList list(fake.platform().files, fake.platform().clock);
  fake.fail("files.lock", fail::kDeviceTimeout);
  ASSERT_FALSE(list.lock(kList));
  // A name taken already (the same process id within one tick) is passed by.
  fake.files[kPending + "host.1.1234"] = rowOf('a');
  ASSERT_TRUE(list.leavePending(rowOf('b')).ok());
  EXPECT_EQ(list.ownPending(), kPending + "host.1.1234-2");
  EXPECT_EQ(fake.files[list.ownPending()], rowOf('b'));
  EXPECT_EQ(fake.files[kPending + "host.1.1234"], rowOf('a'));
}

TEST(SharedListTest, APendingFileThatCannotBeWrittenIsNamedAndReported) {
  FakePlatform fake;
  fake.fail("files.lock", fail::kDeviceTimeout);
  fake.fail("files.writeNewFile", fail::kDiskFull);
  SharedList list(fake.platform().files, fake.platform().clock);
  ASSERT_FALSE(list.lock(kList));
  EXPECT_TRUE(list.ownPending().empty());
  EXPECT_EQ(list.leavePending(rowOf('b')).code(), fail::kDiskFull);
  EXPECT_EQ(list.ownPending(), kPending + "host.1.0");
  EXPECT_EQ(fake.files.count(list.ownPending()), 0u);
}

TEST(SharedListTest, PendingRowsComeOldestFirstAndGoOnceTakenIn) {
  FakePlatform fake;
  // Made in this order: the identities the fake gives them tell it.
  for (const auto& [name, fill] : std::vector<std::pair<std::string, char>>{
           {"z", 'z'}, {"a", 'a'}, {"m", 'm'}}) {
    fake.files[kPending + name] = rowOf(fill);
    fake.identityOf(kPending + name);
  }
  fake.files[kPending + "short"] = "too short\r\n";
  fake.files[kPending + "unreadable"] = rowOf('u');
  fake.fail("files.openRead:" + kPending + "unreadable",
            fail::kPermissionDenied);
  fake.files["/board/OTHER.ANS.pending.x"] = rowOf('o');
  SharedList list(fake.platform().files, fake.platform().clock);
  ASSERT_TRUE(list.lock(kList));
  list.clearAndFindPending(kList, kPlainList);
  EXPECT_EQ(
      fake.eventsNamed("files.removeStaleTemporaries"),
      (std::vector<std::string>{"files.removeStaleTemporaries:" + kList,
                                "files.removeStaleTemporaries:" + kPlainList}));
  Reports notTakenIn, setAside;
  const std::vector<std::string> rows =
      list.pendingRows(notTakenIn.report(), setAside.report());
  EXPECT_EQ(rows,
            (std::vector<std::string>{bodyOf('z'), bodyOf('a'), bodyOf('m')}));
  EXPECT_EQ(notTakenIn.seen,
            std::vector<std::string>{kPending + "unreadable=" +
                                     std::to_string(fail::kPermissionDenied)});
  EXPECT_EQ(setAside.seen,
            std::vector<std::string>{
                kPending + "short.bad=" + std::to_string(fail::kBadFileMode)});

  fake.fail("files.remove:" + kPending + "a", fail::kPermissionDenied);
  Reports notRemoved;
  list.removePendingRows(notRemoved.report());
  EXPECT_EQ(notRemoved.seen,
            std::vector<std::string>{
                kPending + "a=" + std::to_string(fail::kPermissionDenied)});
  EXPECT_EQ(fake.files.count(kPending + "z"), 0u);
  EXPECT_EQ(fake.files.count(kPending + "m"), 0u);
  // The files that could not be used stay for a sysop to mend.
  EXPECT_EQ(fake.files[kPending + "short.bad"], "too short\r\n");
  EXPECT_EQ(fake.files.count(kPending + "unreadable"), 1u);
  EXPECT_TRUE(list.pendingRows(notTakenIn.report()).empty());
}

// A try of pass Ansi that found another node's list reads the store again,
// and takes the same pending rows in again: they are not read twice.
TEST(SharedListTest, ATryReplacedGetsTheSameRowsWithoutReadingThemAgain) {
  FakePlatform fake;
  fake.files[kPending + "1"] = rowOf('p');
  SharedList list(fake.platform().files, fake.platform().clock);
  ASSERT_TRUE(list.lock(kList));
  list.clearAndFindPending(kList, kPlainList);
  Reports reports;
  const std::vector<std::string> first = list.pendingRows(reports.report());
  const std::vector<std::string> again = list.pendingRows(reports.report());
  EXPECT_EQ(first, std::vector<std::string>{bodyOf('p')});
  EXPECT_EQ(again, first);
  EXPECT_EQ(fake.eventsNamed("files.openRead"),
            std::vector<std::string>{"files.openRead:" + kPending + "1"});
  EXPECT_TRUE(reports.seen.empty());
}

// A pending file's temporary whose writer is gone (killed before the file
// took its name; the fake has no writer that still runs) is taken in when it
// holds a whole row, and removed otherwise: none outlives the next run.
TEST(SharedListTest, ATemporaryOfAGoneWriterIsTakenInWholeOrRemoved) {
  FakePlatform fake;
  const std::string hidden = "/board/.LASTCALL.ANS.pending.host.9.5.";
  // Made in this order, which the times the fake gives them tell.
  fake.files[hidden + "whole1"] = rowOf('w');
  fake.identityOf(hidden + "whole1");
  fake.files[kPending + "host.8.1"] = rowOf('f');
  fake.identityOf(kPending + "host.8.1");
  fake.files[hidden + "part"] = rowOf('p').substr(0, 40);
  SharedList list(fake.platform().files, fake.platform().clock);
  ASSERT_TRUE(list.lock(kList));
  list.clearAndFindPending(kList, kPlainList);
  Reports reports;
  EXPECT_EQ(list.pendingRows(reports.report(), reports.report()),
            (std::vector<std::string>{bodyOf('w'), bodyOf('f')}));
  EXPECT_TRUE(reports.seen.empty());
  EXPECT_EQ(fake.files.count(hidden + "part"), 0u);
  list.removePendingRows(reports.report());
  EXPECT_EQ(fake.files.count(hidden + "whole1"), 0u);
  EXPECT_EQ(fake.files.count(kPending + "host.8.1"), 0u);
  EXPECT_TRUE(reports.seen.empty());
}

using Names = std::vector<std::string>;

// A report as Reports gives it.
std::string reported(const std::string& path, int code) {
  return path + "=" + std::to_string(code);
}

// What one run under the lock reported of pending files that hold no row.
struct NoRowReports {
  Names notTakenIn, setAside;
};
NoRowReports runOverFilesOfNoRow(FakePlatform& fake) {
  SharedList list(fake.platform().files, fake.platform().clock);
  EXPECT_TRUE(list.lock(kList));
  list.clearAndFindPending(kList, kPlainList);
  Reports notTakenIn, setAside;
  EXPECT_TRUE(list.pendingRows(notTakenIn.report(), setAside.report()).empty());
  return {notTakenIn.seen, setAside.seen};
}

// A file moved aside keeps its name for good: a second run neither takes it
// in nor reports it. One that cannot be moved is reported with the move's
// code and left.
TEST(SharedListTest, AFileOfNoRowIsMovedAsideOnceOrReportedWhereItStays) {
  FakePlatform fake;
  fake.files[kPending + "host.8.1"] = "no row\r\n";
  fake.files[kPending + "host.8.2"] = "no row either\r\n";
  fake.fail("files.rename:" + kPending + "host.8.2", fail::kPermissionDenied);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const NoRowReports seen = runOverFilesOfNoRow(fake);
    EXPECT_EQ(seen.setAside, run == 1
                                 ? Names{reported(kPending + "host.8.1.bad",
                                                  fail::kBadFileMode)}
                                 : Names{});
    EXPECT_EQ(seen.notTakenIn,
              Names{reported(kPending + "host.8.2", fail::kPermissionDenied)});
  }
  EXPECT_EQ(fake.files[kPending + "host.8.1.bad"], "no row\r\n");
}

// A name set aside before (a pending file's name used again, a file put
// back by hand) is never replaced: the file gets a name of this run's own,
// its writer's and its clock's, and the next run neither takes it in nor
// reports it. Every file keeps its bytes.
TEST(SharedListTest, AFileOfNoRowWhoseSetAsideNameIsTakenGetsOneOfItsOwn) {
  FakePlatform fake;
  const std::string bad = kPending + "host.8.1";
  fake.files[bad] = "no row\r\n";
  fake.files[bad + ".bad"] = "set aside before\r\n";
  fake.files[bad + ".host.1.0.bad"] = "and again\r\n";
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const NoRowReports seen = runOverFilesOfNoRow(fake);
    EXPECT_EQ(seen.setAside, run == 1 ? Names{reported(bad + ".host.1.0-2.bad",
                                                       fail::kBadFileMode)}
                                      : Names{});
    EXPECT_TRUE(seen.notTakenIn.empty());
  }
  EXPECT_EQ(fake.files.count(bad), 0u);
  EXPECT_EQ(fake.files[bad + ".bad"], "set aside before\r\n");
  EXPECT_EQ(fake.files[bad + ".host.1.0.bad"], "and again\r\n");
  EXPECT_EQ(fake.files[bad + ".host.1.0-2.bad"], "no row\r\n");
}

TEST(SharedListTest, AFolderThatCannotBeSearchedLeavesNoPendingRow) {
  FakePlatform fake;
  fake.files[kPending + "1"] = rowOf('p');
  fake.fail("files.findFiles", fail::kPermissionDenied);
  SharedList list(fake.platform().files, fake.platform().clock);
  ASSERT_TRUE(list.lock(kList));
  list.clearAndFindPending(kList, kPlainList);
  Reports reports;
  EXPECT_TRUE(list.pendingRows(reports.report()).empty());
  EXPECT_TRUE(reports.seen.empty());
  list.removePendingRows(reports.report());
  EXPECT_EQ(fake.files.count(kPending + "1"), 1u);
}

}  // namespace
}  // namespace callroll
