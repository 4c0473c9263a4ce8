// A node whose replacement of the ANSI bulletin finds another node's newer
// list in its place, and the locks a node takes when the first one cannot
// be had, and the removal of stale temporary files under the lock. Through
// the in-memory fake, which lets the other node write at the worst moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/fake/platform.h"
#include "run/run.h"
#include "support/bulletin_shape.h"
#include "support/case_name.h"

namespace callroll {
namespace {

// The fake's files, with another node's run squeezed in before each
// conditional replacement of the ANSI bulletin: `meanwhile` gets the number
// of that replacement (from 1).
class FilesWithAnotherNode : public FileSystem {
 public:
  FilesWithAnotherNode(FileSystem& files, std::function<void(int)> meanwhile)
      : files_(files), meanwhile_(std::move(meanwhile)) {}
  Status openRead(const std::string& path,
                  std::unique_ptr<InputFile>* file) override {
    return files_.openRead(path, file);
  }
  Status openWrite(const std::string& path, const WriteCondition& condition,
                   std::unique_ptr<OutputFile>* file) override {
    if (path == kAnsi && !condition.isAnything()) meanwhile_(++replacements);
    return files_.openWrite(path, condition, file);
  }
  Status openAppend(const std::string& path,
                    std::unique_ptr<OutputFile>* file) override {
    return files_.openAppend(path, file);
  }
  Status identify(const std::string& path, FileIdentity* identity) override {
    return files_.identify(path, identity);
  }
  bool namesSameFile(const std::string& a, const std::string& b) override {
    return files_.namesSameFile(a, b);
  }
  Status lock(const std::string& path, int timeoutMs,
              std::unique_ptr<FileLock>* lock, std::string* leftOver) override {
    return files_.lock(path, timeoutMs, lock, leftOver);
  }
  Status resolve(const std::string& path, std::string* target) override {
    return files_.resolve(path, target);
  }
  Status writeNewFile(const std::string& path,
                      std::string_view contents) override {
    return files_.writeNewFile(path, contents);
  }
  Status findFiles(const std::string& prefix,
                   std::vector<std::string>* paths) override {
    return files_.findFiles(prefix, paths);
  }
  Status findOrphanedNewFiles(const std::string& prefix,
                              std::vector<std::string>* paths) override {
    return files_.findOrphanedNewFiles(prefix, paths);
  }
  Status remove(const std::string& path) override {
    return files_.remove(path);
  }
  Status rename(const std::string& from, const std::string& to) override {
    return files_.rename(from, to);
  }
  std::string writerName() override { return files_.writerName(); }
  Status currentFolder(std::string* folder) override {
    return files_.currentFolder(folder);
  }
  Status changeFolder(const std::string& folder) override {
    return files_.changeFolder(folder);
  }
  Status removeStaleTemporaries(const std::string& path) override {
    return files_.removeStaleTemporaries(path);
  }
  int replacements = 0;

 private:
  FileSystem& files_;
  std::function<void(int)> meanwhile_;
};

// A local log-on of NEW CALLER on a board keeping 40 callers, the list not
// shown.
void setUpBoard(FakePlatform& fake) {
  fake.files["callroll.cfg"] = boardConfiguration(
      {{1, "x\\The Sample Board"}, {5, "5 255"}, {6, "40"}, {13, "N"}});
  fake.files["DOOR.SYS"] = sampleDropFile({{10, "NEW CALLER"}});
  fake.time = ClockTime{1, 5, 9, 5};
}

struct ReplacedCase {
  const char* name;
  friend void PrintTo(const ReplacedCase& c, std::ostream* os) {
    *os << c.name;
  }
  std::vector<std::string> before;  // the list on disk first; none: no file
  int otherWrites;                  // how many replacements find one
  std::vector<std::string> after;   // the list of both bulletins at the end
  const char* log;
};

class ReplacedTest : public ::testing::TestWithParam<ReplacedCase> {};

TEST_P(ReplacedTest, PutsTheCallerOnTopOfTheNewerListInsteadOfDroppingIt) {
  const ReplacedCase& c = GetParam();
  FakePlatform fake;
  setUpBoard(fake);
  std::vector<std::string> list = c.before;
  if (!list.empty()) {
    fake.files[kAnsi] = bulletinListing(BulletinPass::kAnsi, list);
    fake.files[kPlain] = bulletinListing(BulletinPass::kPlain, list);
  }
  // Each time, the other node puts a caller of its own on top of what is
  // there.
  FilesWithAnotherNode files(fake.platform().files, [&](int n) {
    if (n > c.otherWrites) return;
    list.insert(list.begin(), "OTHER " + std::to_string(n));
    fake.files[kAnsi] = bulletinListing(BulletinPass::kAnsi, list);
    fake.files[kPlain] = bulletinListing(BulletinPass::kPlain, list);
  });
  Platform& p = fake.platform();
  Platform node{files, p.line, p.ports, p.console, p.clock, p.environment};
  callroll::Run(node).execute();

  Shape ansi = shapeOf(fake.files[kAnsi], BulletinPass::kAnsi);
  ASSERT_TRUE(ansi.complete) << ansi.fault;
  EXPECT_EQ(ansi.names(), c.after);
  Shape plain = shapeOf(fake.files[kPlain], BulletinPass::kPlain);
  ASSERT_TRUE(plain.complete) << plain.fault;
  EXPECT_EQ(plain.names(), c.after);
  EXPECT_EQ(fake.files.count(kLog) ? fake.files[kLog] : "", c.log);
  EXPECT_EQ(files.replacements, std::min(c.otherWrites + 1, kMaxReplaceTries));
}

std::vector<std::string> concat(std::vector<std::string> a,
                                const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::string> othersDown(int from) {
  std::vector<std::string> out;
  for (int n = from; n >= 1; --n) out.push_back("OTHER " + std::to_string(n));
  return out;
}

const std::vector<std::string> kEarlier = callerNames("EARLIER CALLER ", 3);

INSTANTIATE_TEST_SUITE_P(
    Meanwhile, ReplacedTest,
    ::testing::Values(
        ReplacedCase{"NoOtherNode", kEarlier, 0,
                     concat({"NEW CALLER"}, kEarlier), ""},
        ReplacedCase{"OneOtherNodeFirst", kEarlier, 1,
                     concat({"NEW CALLER", "OTHER 1"}, kEarlier), ""},
        ReplacedCase{"ThreeOtherNodesFirst", kEarlier, 3,
                     concat(concat({"NEW CALLER"}, othersDown(3)), kEarlier),
                     ""},
        // The first run of a board: the recovery's new bulletin, too, is
        // made only where no other node's list has appeared.
        ReplacedCase{
            "OtherNodeOnTheFirstRun", {}, 1, {"NEW CALLER", "OTHER 1"}, ""},
        // Nodes that never stop writing first: the run gives up after its
        // tries and logs it; their list stays.
        ReplacedCase{"OtherNodesForEver", kEarlier, 1000,
                     concat(othersDown(kMaxReplaceTries), kEarlier),
                     "Error  58 at line # 500 \r\n"
                     "(Possibly in use on other Node ?)\r\n"}),
    CaseName());

// The removal of stale temporary files happens under the bulletins' lock,
// for both bulletins, before the previous bulletin is read.
TEST(StaleTemporaryOrderTest,
     BothBulletinsAreClearedUnderTheLockBeforeTheRead) {
  FakePlatform fake;
  fake.files["callroll.cfg"] = sampleConfiguration({});
  fake.files["DOOR.SYS"] = sampleDropFile({});
  fake.files["LASTCALL.ANS"] =
      bulletinListing(BulletinPass::kAnsi, {"EARLIER CALLER"});
  fake.files["LASTCALL.ASC"] =
      bulletinListing(BulletinPass::kPlain, {"EARLIER CALLER"});
  callroll::Run(fake.platform()).execute();
  const std::vector<std::string>& events = fake.events;
  auto at = [&](const std::string& event) {
    return std::find(events.begin(), events.end(), event) - events.begin();
  };
  auto lock = at("files.lock:LASTCALL.ANS.lck");
  auto ansi = at("files.removeStaleTemporaries:LASTCALL.ANS");
  auto plain = at("files.removeStaleTemporaries:LASTCALL.ASC");
  auto read = at("files.openRead:LASTCALL.ANS");
  auto unlock = at("files.unlock:LASTCALL.ANS.lck");
  ASSERT_LT(unlock, static_cast<long>(events.size()));
  EXPECT_LT(lock, ansi);
  EXPECT_LT(lock, plain);
  EXPECT_LT(ansi, read);
  EXPECT_LT(plain, read);
  EXPECT_LT(read, unlock);
}

}  // namespace
}  // namespace callroll
