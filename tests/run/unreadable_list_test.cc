// A list that is there but cannot be read (the disk, the rights, memory,
// descriptors) is left exactly as it is and the caller pending; only a list
// that is not there or is no list is started over. Through the in-memory
// fake, which can fail the reading anywhere.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/fake/platform.h"
#include "run/reports.h"
#include "run/run.h"
#include "support/bulletin_shape.h"
#include "support/case_name.h"

namespace callroll {
namespace {

const std::string kMine = std::string(kAnsi) + ".pending.host.1.0";

// NEW CALLER's local log-on over a list of 40 earlier callers.
class UnreadableListTest : public ::testing::Test {
 protected:
  UnreadableListTest() {
    fake.files["callroll.cfg"] =
        crLfFile({"x\\The Sample Board", "DOOR.SYS", kPlain, kAnsi, "5 255",
                  "100", "1", "1", "0", "N", "1", "2", "N", "N", "0", "99"});
    fake.files["DOOR.SYS"] = sampleDropFile({{10, "NEW CALLER"}});
    fake.time = ClockTime{1, 5, 9, 5};
    fake.files[kAnsi] = bulletinListing(BulletinPass::kAnsi, earlier);
    fake.files[kPlain] = bulletinListing(BulletinPass::kPlain, earlier);
  }
  std::vector<std::string> namesIn(const char* path, BulletinPass pass) {
    Shape shape = shapeOf(fake.files[path], pass);
    EXPECT_TRUE(shape.complete) << path << ": " << shape.fault;
    return shape.names();
  }

  FakePlatform fake;
  const std::vector<std::string> earlier = callerNames("EARLIER ", 40);
};

struct ReadFault {
  const char* name;
  friend void PrintTo(const ReadFault& c, std::ostream* os) { *os << c.name; }
  const char* op;  // on the ANSI bulletin, failing once
  int from;        // the call that fails: 1 the open or the first line
  int code;        // FakePlatform::kOutOfMemory: memory runs out there
};

class UnreadableListFaultTest
    : public UnreadableListTest,
      public ::testing::WithParamInterface<ReadFault> {};

// Both bulletins stay byte for byte, the caller goes to a pending file, one
// record tells the cause; the next run, with the fault gone, lists every
// caller.
TEST_P(UnreadableListFaultTest, LeavesBothBulletinsAndTheCallerPending) {
  const ReadFault& c = GetParam();
  const std::string ansi = fake.files[kAnsi], plain = fake.files[kPlain];
  fake.fail(std::string(c.op) + ":" + kAnsi, c.code, c.from, 1);
  callroll::Run(fake.platform()).execute();
  EXPECT_EQ(fake.files[kAnsi], ansi);
  EXPECT_EQ(fake.files[kPlain], plain);
  EXPECT_TRUE(fake.eventsNamed("files.openWrite").empty());
  ASSERT_TRUE(fake.files.count(kMine));
  EXPECT_EQ(nameCell(fake.files[kMine]), "NEW CALLER");
  const int code =
      c.code == FakePlatform::kOutOfMemory ? fail::kOutOfMemory : c.code;
  EXPECT_EQ(fake.files[kLog],
            "Error " + numberText(code) + "at line # 400 \r\n(Could not read " +
                kAnsi + ": caller left pending in " + kMine + ")\r\n");

  fake.files["DOOR.SYS"] = sampleDropFile({{10, "NEXT CALLER"}});
  callroll::Run(fake.platform()).execute();
  std::vector<std::string> want = earlier;
  want.insert(want.begin(), {"NEXT CALLER", "NEW CALLER"});
  EXPECT_EQ(namesIn(kAnsi, BulletinPass::kAnsi), want);
  EXPECT_EQ(namesIn(kPlain, BulletinPass::kPlain), want);
  EXPECT_FALSE(fake.files.count(kMine));
}

constexpr int kMidFile = 20;  // a line among the rows

INSTANTIATE_TEST_SUITE_P(
    Faults, UnreadableListFaultTest,
    ::testing::Values(
        ReadFault{"OpenIoError", "files.openRead", 1, fail::kDeviceIoError},
        ReadFault{"OpenRefused", "files.openRead", 1, fail::kPermissionDenied},
        ReadFault{"OpenOutOfDescriptors", "files.openRead", 1,
                  fail::kTooManyFiles},
        ReadFault{"OpenOutOfMemory", "files.openRead", 1,
                  FakePlatform::kOutOfMemory},
        // A regular file there that is held by another program.
        ReadFault{"OpenBusy", "files.openRead", 1, fail::kPathFileAccessError},
        ReadFault{"FirstLineIoError", "file.read", 1, fail::kDeviceIoError},
        ReadFault{"FirstLineRefused", "file.read", 1, fail::kPermissionDenied},
        ReadFault{"FirstLineTimedOut", "file.read", 1, fail::kDeviceTimeout},
        ReadFault{"FirstLineDiskNotReady", "file.read", 1, fail::kDiskNotReady},
        ReadFault{"FirstLineOutOfMemory", "file.read", 1,
                  FakePlatform::kOutOfMemory},
        ReadFault{"MidFileIoError", "file.read", kMidFile,
                  fail::kDeviceIoError},
        ReadFault{"MidFileRefused", "file.read", kMidFile,
                  fail::kPermissionDenied},
        ReadFault{"MidFileTimedOut", "file.read", kMidFile,
                  fail::kDeviceTimeout},
        ReadFault{"MidFileDiskNotReady", "file.read", kMidFile,
                  fail::kDiskNotReady},
        ReadFault{"MidFileOutOfMemory", "file.read", kMidFile,
                  FakePlatform::kOutOfMemory}),
    CaseName());

// A caller shown the list sees the rows read before the fault with itself on
// top, though no bulletin holds it yet.
TEST_F(UnreadableListTest, ACallerShownTheListSeesTheRowsReadBeforeTheFault) {
  fake.files["callroll.cfg"] =
      crLfFile({"x\\The Sample Board", "DOOR.SYS", kPlain, kAnsi, "5 255",
                "100", "1", "1", "0", "N", "1", "2", "Y", "N", "0", "99"});
  fake.files["DOOR.SYS"] = sampleDropFile({{10, "NEW CALLER"}, {20, "GR"}});
  fake.fail(std::string("file.read:") + kAnsi, fail::kDeviceIoError, kMidFile);
  callroll::Run(fake.platform()).execute();
  const std::string shown = fake.channelBytes();
  ASSERT_NE(shown.find("NEW CALLER"), std::string::npos) << shown;
  EXPECT_LT(shown.find("NEW CALLER"), shown.find("EARLIER 1 "));
  EXPECT_EQ(shown.find("EARLIER 40"), std::string::npos);
}

struct NoList {
  const char* name;
  friend void PrintTo(const NoList& c, std::ostream* os) { *os << c.name; }
  const char* contents;  // the ANSI bulletin; nullptr: none
  // (operation, code) failing on it for ever.
  std::vector<std::pair<const char*, int>> faults;
};

class NoListTest : public UnreadableListTest,
                   public ::testing::WithParamInterface<NoList> {};

// The recovery starts the list over, as before: both bulletins recreated,
// then written with the new caller alone, and nothing logged.
TEST_P(NoListTest, IsStartedOverWithTheCallerAlone) {
  const NoList& c = GetParam();
  if (c.contents)
    fake.files[kAnsi] = c.contents;
  else
    fake.files.erase(kAnsi);
  for (const auto& [op, code] : c.faults)
    fake.fail(std::string(op) + ":" + kAnsi, code);
  callroll::Run(fake.platform()).execute();
  EXPECT_EQ(
      fake.eventsNamed("files.openWrite"),
      (std::vector<std::string>{std::string("files.openWrite:") + kAnsi,
                                std::string("files.openWrite:") + kPlain,
                                std::string("files.openWrite:") + kAnsi,
                                std::string("files.openWrite:") + kPlain}));
  EXPECT_EQ(namesIn(kAnsi, BulletinPass::kAnsi),
            std::vector<std::string>{"NEW CALLER"});
  EXPECT_EQ(namesIn(kPlain, BulletinPass::kPlain),
            std::vector<std::string>{"NEW CALLER"});
  EXPECT_FALSE(fake.files.count(kMine));
  EXPECT_FALSE(fake.files.count(kLog));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, NoListTest,
    ::testing::Values(
        NoList{"Missing", nullptr, {}},
        NoList{"InAMissingFolder",
               nullptr,
               {{"files.openRead", fail::kPathNotFound}}},
        NoList{"ANameNoFileCanHave",
               nullptr,
               {{"files.openRead", fail::kBadFileName}}},
        // What stands there is no regular file.
        NoList{"AFolderInItsPlace",
               "x",
               {{"files.openRead", fail::kPathFileAccessError},
                {"files.identify", fail::kBadFileMode}}},
        NoList{"NoSeparator", "old ansi\r\n", {}},
        NoList{"EndAmongEmptyLinesAfterTheSeparator", "\xC7\r\n\r\n\r\n", {}},
        NoList{"ARowLineWithoutItsEdge", "\xC7\r\nno edge\r\n", {}}),
    CaseName());

}  // namespace
}  // namespace callroll
