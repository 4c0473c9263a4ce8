// A run that cannot hold the lock of the list leaves its caller pending
// beside the ANSI bulletin; the next run that holds it takes the pending
// rows in. Through the in-memory fake.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/fake/platform.h"
#include "run/reports.h"
#include "run/run.h"
#include "support/bulletin_shape.h"
#include "support/case_name.h"

namespace callroll {
namespace {

const std::string kPending = std::string(kAnsi) + ".pending.";

// A local log-on of NEW CALLER on a board keeping 40 callers, the list not
// shown, over a list of two earlier callers.
void setUpBoard(FakePlatform& fake) {
  fake.files["callroll.cfg"] = boardConfiguration(
      {{1, "x\\The Sample Board"}, {5, "5 255"}, {6, "40"}, {13, "N"}});
  fake.files["DOOR.SYS"] = sampleDropFile({{10, "NEW CALLER"}});
  fake.time = ClockTime{1, 5, 9, 5};
  fake.files[kAnsi] =
      bulletinListing(BulletinPass::kAnsi, {"EARLIER 1", "EARLIER 2"});
  fake.files[kPlain] =
      bulletinListing(BulletinPass::kPlain, {"EARLIER 1", "EARLIER 2"});
}

std::string pendingRow(const std::string& name) {
  return rowBody(callerRowFor(name)) + "\r\n";
}

std::vector<std::string> namesIn(FakePlatform& fake, const char* path,
                                 BulletinPass pass) {
  Shape shape = shapeOf(fake.files[path], pass);
  EXPECT_TRUE(shape.complete) << path << ": " << shape.fault;
  return shape.names();
}

TEST(PendingTest, ARunWithoutTheLockWritesItsRowWholeAndNoBulletin) {
  FakePlatform fake;
  setUpBoard(fake);
  fake.elapsedMs = 1234;
  const std::string ansi = fake.files[kAnsi], plain = fake.files[kPlain];
  fake.fail("files.lock", fail::kDeviceTimeout);
  callroll::Run(fake.platform()).execute();
  const std::string mine = kPending + "host.1.1234";
  // The row's 73 bytes and a line end.
  ASSERT_EQ(fake.files[mine].size(), 75u);
  EXPECT_EQ(nameCell(fake.files[mine].substr(0, 73)), "NEW CALLER");
  EXPECT_EQ(fake.files[mine].substr(73), "\r\n");
  EXPECT_EQ(fake.eventsNamed("files.writeNewFile"),
            std::vector<std::string>{"files.writeNewFile:" + mine});
  EXPECT_EQ(fake.files[kAnsi], ansi);
  EXPECT_EQ(fake.files[kPlain], plain);
  EXPECT_TRUE(fake.eventsNamed("files.openWrite").empty());
  EXPECT_EQ(
      fake.files[kLog],
      "Error  24 at line # 400 \r\n(Caller left pending in " + mine + ")\r\n");
}

// A colour caller is shown the list it read with itself on top, though no
// bulletin holds it yet.
TEST(PendingTest, APendingCallerIsShownOnTopOfTheListItRead) {
  FakePlatform fake;
  setUpBoard(fake);
  fake.files["callroll.cfg"] =
      crLfFile({"x\\The Sample Board", "DOOR.SYS", kPlain, kAnsi, "5 255", "40",
                "1", "1", "0", "N", "1", "2", "Y", "N", "0", "99"});
  fake.files["DOOR.SYS"] = sampleDropFile({{10, "NEW CALLER"}, {20, "GR"}});
  fake.fail("files.lock", fail::kDeviceTimeout);
  callroll::Run(fake.platform()).execute();
  const std::string shown = fake.channelBytes();
  size_t mine = shown.find("NEW CALLER");
  ASSERT_NE(mine, std::string::npos) << shown;
  EXPECT_LT(mine, shown.find("EARLIER 1"));
  // The bulletin is read once, as the store; the showing is of memory.
  EXPECT_EQ(fake.eventsNamed("files.openRead"),
            (std::vector<std::string>{"files.openRead:callroll.cfg",
                                      "files.openRead:DOOR.SYS",
                                      std::string("files.openRead:") + kAnsi}));
}

// Taken in oldest first, each under the one after it, all under the run's
// own caller; only then removed.
TEST(PendingTest, TheRunHoldingTheLockTakesEveryPendingRowInOldestFirst) {
  FakePlatform fake;
  setUpBoard(fake);
  // Written in the order B, C, A: the file system's times tell the order,
  // not the names.
  for (const char* name : {"B", "C", "A"}) {
    fake.files[kPending + name] = pendingRow(std::string("PENDING ") + name);
    fake.identityOf(kPending + name);
  }
  callroll::Run(fake.platform()).execute();
  const std::vector<std::string> want = {"NEW CALLER", "PENDING A",
                                         "PENDING C",  "PENDING B",
                                         "EARLIER 1",  "EARLIER 2"};
  EXPECT_EQ(namesIn(fake, kAnsi, BulletinPass::kAnsi), want);
  EXPECT_EQ(namesIn(fake, kPlain, BulletinPass::kPlain), want);
  for (const char* name : {"A", "B", "C"})
    EXPECT_FALSE(fake.files.count(kPending + name)) << name;
  // Removed once the list holds them, not before.
  std::vector<std::string>& events = fake.events;
  auto at = [&](const std::string& event) {
    return std::find(events.begin(), events.end(), event) - events.begin();
  };
  EXPECT_LT(at(std::string("file.close:") + kAnsi),
            at("files.remove:" + kPending + "A"));
  EXPECT_FALSE(fake.files.count(kLog)) << fake.files[kLog];
}

struct UnreadableCase {
  const char* name;
  friend void PrintTo(const UnreadableCase& c, std::ostream* os) {
    *os << c.name;
  }
  std::string contents;
  const char* failing;  // an operation made to fail on the file, or ""
  int code;
  bool setAside;  // moved aside as holding no row, else left as it is
};

class UnreadablePendingTest : public ::testing::TestWithParam<UnreadableCase> {
};

// A pending file that cannot be read is left for a sysop and logged; one
// that holds no row is moved aside and logged under its new name, once: the
// next run neither takes it in nor logs it. The others are taken in.
TEST_P(UnreadablePendingTest, IsLoggedNeverDeletedAndMovedAsideWhenNoRow) {
  const UnreadableCase& c = GetParam();
  FakePlatform fake;
  setUpBoard(fake);
  const std::string bad = kPending + "host.7.1", good = kPending + "host.8.1";
  const std::string aside = bad + ".bad";
  fake.files[bad] = c.contents;
  fake.files[good] = pendingRow("PENDING GOOD");
  if (*c.failing) fake.fail(std::string(c.failing) + ":" + bad, c.code);
  callroll::Run(fake.platform()).execute();
  EXPECT_EQ(fake.files[c.setAside ? aside : bad], c.contents);
  EXPECT_EQ(fake.files.count(c.setAside ? bad : aside), 0u);
  EXPECT_FALSE(fake.files.count(good));
  EXPECT_EQ(namesIn(fake, kAnsi, BulletinPass::kAnsi),
            (std::vector<std::string>{"NEW CALLER", "PENDING GOOD", "EARLIER 1",
                                      "EARLIER 2"}));
  const std::string record =
      "Error " + numberText(c.code) + "at line # 400 \r\n" +
      "(Pending caller not taken in: " + (c.setAside ? aside : bad) + ")\r\n";
  EXPECT_EQ(fake.files[kLog], record);
  callroll::Run(fake.platform()).execute();
  EXPECT_EQ(fake.files[kLog], c.setAside ? record : record + record);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadablePendingTest,
    ::testing::Values(
        UnreadableCase{"OpenRefused", pendingRow("PENDING BAD"),
                       "files.openRead", fail::kPermissionDenied, false},
        UnreadableCase{"ReadFails", pendingRow("PENDING BAD"), "file.read",
                       fail::kDiskFull, false},
        UnreadableCase{"Empty", "", "", fail::kBadFileMode, true},
        UnreadableCase{"RowCutShort", "PENDING BAD\r\n", "", fail::kBadFileMode,
                       true},
        UnreadableCase{"TwoRows",
                       pendingRow("PENDING BAD") + pendingRow("PENDING TOO"),
                       "", fail::kBadFileMode, true},
        UnreadableCase{"NoLineEnd", pendingRow("PENDING BAD").substr(0, 73), "",
                       fail::kBadFileMode, true},
        // A line of the row's length without the row's dividers.
        UnreadableCase{"NoCells", std::string(73, 'X') + "\r\n", "",
                       fail::kBadFileMode, true},
        UnreadableCase{"ABottomBorder",
                       "\xC8" + std::string(72, '\xCD') + "\r\n", "",
                       fail::kBadFileMode, true}),
    CaseName());

// The cells of a pending row are cleaned as a drop file's are: no byte of
// it can end the list, reach a terminal, or add NUL or 0xFF.
TEST(PendingTest, APendingRowsCellsAreCleanedLikeTheDropFiles) {
  FakePlatform fake;
  setUpBoard(fake);
  std::string row = pendingRow("PENDING");
  const std::string hostile = std::string("\xC8\x1b[2J\0\xFF\x7F\x01", 9);
  row.replace(8, hostile.size(), hostile);   // in the name cell
  row.replace(30, hostile.size(), hostile);  // in the location cell
  fake.files[kPending + "host.7.1"] = row;
  callroll::Run(fake.platform()).execute();
  std::string want = row.substr(0, 73);
  for (size_t at : {8, 30}) want.replace(at, hostile.size(), "??[2J????");
  for (const char* path : {kAnsi, kPlain}) {
    SCOPED_TRACE(path);
    Shape shape = shapeOf(fake.files[path], path == std::string(kAnsi)
                                                ? BulletinPass::kAnsi
                                                : BulletinPass::kPlain);
    ASSERT_TRUE(shape.complete) << shape.fault;
    ASSERT_EQ(shape.bodies.size(), 4u);
    EXPECT_EQ(shape.bodies[1], want);
  }
  EXPECT_FALSE(fake.files.count(kLog));
}

// Logging the file it leaves does not let the lock go: the run still holds
// it when it replaces the ANSI bulletin.
TEST(PendingTest, APendingFileLeftAndLoggedKeepsTheLockForTheReplacement) {
  FakePlatform fake;
  setUpBoard(fake);
  fake.files[kPending + "host.7.1"] = "";
  callroll::Run(fake.platform()).execute();
  ASSERT_TRUE(fake.files.count(kLog));
  const std::vector<std::string>& events = fake.events;
  auto first = [&](const std::string& event) {
    return std::find(events.begin(), events.end(), event) - events.begin();
  };
  const auto unlocked = first(std::string("files.unlock:") + kAnsi + ".lck");
  EXPECT_LT(first(std::string("files.openAppend:") + kLog), unlocked);
  // The ANSI bulletin is closed twice: once read, once written.
  const auto written =
      std::find(events.begin() + first(std::string("file.close:") + kAnsi) + 1,
                events.end(), std::string("file.close:") + kAnsi) -
      events.begin();
  EXPECT_LT(written, unlocked);
}

// The lock is taken on the file the ANSI bulletin's path finally names, and
// the pending files are looked for beside it.
TEST(PendingTest, TheLockAndThePendingFilesAreThoseOfTheResolvedList) {
  FakePlatform fake;
  setUpBoard(fake);
  fake.links[kAnsi] = "/lists/LAST.ANS";
  fake.files["/lists/LAST.ANS.pending.x"] = pendingRow("PENDING THERE");
  callroll::Run(fake.platform()).execute();
  EXPECT_EQ(fake.eventsNamed("files.lock"),
            (std::vector<std::string>{"files.lock:/lists/LAST.ANS.lck",
                                      "files.lock:/lists/LAST.ANS.lck"}));
  EXPECT_EQ(namesIn(fake, kAnsi, BulletinPass::kAnsi)[1], "PENDING THERE");
}

// The plain bulletin's turn without the lock: left to the next run, logged.
TEST(PendingTest, APlainPassWithoutTheLockLeavesThePlainBulletinToTheNextRun) {
  FakePlatform fake;
  setUpBoard(fake);
  const std::string plain = fake.files[kPlain];
  fake.fail("files.lock", fail::kDeviceTimeout, 2);
  callroll::Run(fake.platform()).execute();
  EXPECT_EQ(namesIn(fake, kAnsi, BulletinPass::kAnsi),
            (std::vector<std::string>{"NEW CALLER", "EARLIER 1", "EARLIER 2"}));
  EXPECT_EQ(fake.files[kPlain], plain);
  EXPECT_EQ(fake.files[kLog], std::string("Error  24 at line # 400 \r\n(") +
                                  kPlain + " left to the next run)\r\n");
}

}  // namespace
}  // namespace callroll
