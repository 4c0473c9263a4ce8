// Faults of the file layer, made through the in-memory fake, that a machine
// cannot make on demand.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/fake/platform.h"
#include "run/run.h"
#include "support/bulletin_shape.h"
#include "support/case_name.h"

namespace callroll {
namespace {

constexpr int kFakeKept = 1000;

enum class After { kOld, kNew, kAlone };  // kAlone: the new caller only

struct FaultCase {
  const char* name;
  // (operation, code, from) for FakePlatform::fail, failing for ever.
  std::vector<std::tuple<std::string, int, int>> faults;
  After ansi;
  After plain;
  const char* log;  // the error log afterwards ("" when none)
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class FaultTest : public ::testing::TestWithParam<FaultCase> {};

// The previous list holds 999 callers, so that the ANSI bulletin is written
// in more than one piece.
TEST_P(FaultTest, KeepsEachBulletinOldOrWholeAndLogsWhatFailed) {
  const FaultCase& c = GetParam();
  FakePlatform fake;
  fake.files["callroll.cfg"] =
      crLfFile({"x\\The Sample Board", "DOOR.SYS", kPlain, kAnsi, "5 255",
                std::to_string(kFakeKept), "1", "1", "0", "N", "1", "2", "N",
                "N", "0", "99"});
  fake.files["DOOR.SYS"] = sampleDropFile({{10, "NEW CALLER"}, {20, "GR"}});
  fake.time = ClockTime{1, 5, 9, 5};
  std::vector<std::string> list = callerNames("EARLIER CALLER ", kFakeKept - 1);
  const std::string oldAnsi = bulletinListing(BulletinPass::kAnsi, list);
  const std::string oldPlain = bulletinListing(BulletinPass::kPlain, list);
  ASSERT_GT(oldAnsi.size(), 64u * 1024);
  fake.files[kAnsi] = oldAnsi;
  fake.files[kPlain] = oldPlain;
  for (auto& [op, code, from] : c.faults) fake.fail(op, code, from);

  callroll::Run(fake.platform()).execute();

  std::vector<std::string> grown = list;
  grown.insert(grown.begin(), "NEW CALLER");
  auto expect = [&](const char* path, BulletinPass pass, After after,
                    const std::string& old) {
    SCOPED_TRACE(path);
    if (after == After::kOld) {
      EXPECT_EQ(fake.files[path], old);
      return;
    }
    Shape shape = shapeOf(fake.files[path], pass);
    ASSERT_TRUE(shape.complete) << shape.fault;
    EXPECT_EQ(firstDifference(shape.names(),
                              after == After::kNew
                                  ? grown
                                  : std::vector<std::string>{"NEW CALLER"}),
              "");
  };
  expect(kAnsi, BulletinPass::kAnsi, c.ansi, oldAnsi);
  expect(kPlain, BulletinPass::kPlain, c.plain, oldPlain);
  EXPECT_EQ(fake.files[kLog], c.log);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    ::testing::Values(
        // A list that is there but cannot be read stays as it is, and so
        // does the plain bulletin: the caller is left pending.
        FaultCase{"PreviousBulletinUnreadable",
                  {{"file.read:LAST.ANS", fail::kDeviceIoError, 3}},
                  After::kOld,
                  After::kOld,
                  "Error  57 at line # 400 \r\n(Could not read LAST.ANS: "
                  "caller left pending in LAST.ANS.pending.host.1.0)\r\n"},
        FaultCase{"PreviousBulletinCannotBeOpened",
                  {{"files.openRead:LAST.ANS", fail::kPermissionDenied, 1}},
                  After::kOld,
                  After::kOld,
                  "Error  70 at line # 400 \r\n(Could not read LAST.ANS: "
                  "caller left pending in LAST.ANS.pending.host.1.0)\r\n"},
        // Neither the lock file nor a bulletin can be made there; the log
        // lives in the working folder.
        FaultCase{"BulletinFolderReadOnly",
                  {{"files.lock", fail::kPermissionDenied, 1},
                   {"files.writeNewFile", fail::kPermissionDenied, 1},
                   {"files.openWrite", fail::kPermissionDenied, 1}},
                  After::kOld,
                  After::kOld,
                  "Error  70 at line # 400 \r\n(Could not leave the caller "
                  "pending in LAST.ANS.pending.host.1.0)\r\n"},
        FaultCase{"BulletinDiskFull",
                  {{"file.write:LAST.ANS", fail::kDiskFull, 1}},
                  After::kOld,
                  After::kOld,
                  "Error  61 at line # 500 \r\n(Possibly in use on other Node "
                  "?)\r\n"},
        // A full disk that takes no log record either: the record is lost,
        // nothing else.
        FaultCase{"WholeFileSystemFull",
                  {{"file.write", fail::kDiskFull, 1}},
                  After::kOld,
                  After::kOld,
                  ""},
        FaultCase{"AnsiWriteFailsMidway",
                  {{"file.write:LAST.ANS", fail::kDiskFull, 2}},
                  After::kOld,
                  After::kOld,
                  "Error  61 at line # 500 \r\n(Possibly in use on other Node "
                  "?)\r\n"},
        FaultCase{"AnsiReplaceFails",
                  {{"file.close:LAST.ANS", fail::kDeviceIoError, 1}},
                  After::kOld,
                  After::kOld,
                  "Error  57 at line # 500 \r\n(Possibly in use on other Node "
                  "?)\r\n"},
        FaultCase{"PlainWriteFailsMidway",
                  {{"file.write:LAST.ASC", fail::kDiskFull, 2}},
                  After::kNew,
                  After::kOld,
                  "Error  61 at line # 500 \r\n(Possibly in use on other Node "
                  "?)\r\n"},
        // Memory that runs out is a failure of its step, code 7, met by
        // that step's reaction: the pending caller of a list that could not
        // be read, or the error log.
        FaultCase{"PreviousBulletinReadRunsOutOfMemory",
                  {{"file.read:LAST.ANS", FakePlatform::kOutOfMemory, 3}},
                  After::kOld,
                  After::kOld,
                  "Error  7 at line # 400 \r\n(Could not read LAST.ANS: "
                  "caller left pending in LAST.ANS.pending.host.1.0)\r\n"},
        FaultCase{"AnsiWriteRunsOutOfMemory",
                  {{"file.write:LAST.ANS", FakePlatform::kOutOfMemory, 1}},
                  After::kOld,
                  After::kOld,
                  "Error  7 at line # 500 \r\n(Possibly in use on other Node "
                  "?)\r\n"},
        // The recovery's own failure is met by no handler: the run ends.
        FaultCase{"RecoveryCannotCreateTheBulletins",
                  {{"files.openRead:LAST.ANS", fail::kFileNotFound, 1},
                   {"files.openWrite", fail::kPermissionDenied, 1}},
                  After::kOld,
                  After::kOld,
                  "Error  70 at line # 300 \r\n(Could not create "
                  "LAST.ANS)\r\n"},
        // Another node holds the lock past the wait: the run goes on alone,
        // and says so once.
        // The caller is left pending; no bulletin is written.
        FaultCase{"LockNotHadInTime",
                  {{"files.lock", fail::kDeviceTimeout, 1}},
                  After::kOld,
                  After::kOld,
                  "Error  24 at line # 400 \r\n(Caller left pending in "
                  "LAST.ANS.pending.host.1.0)\r\n"}),
    CaseName());

}  // namespace
}  // namespace callroll
