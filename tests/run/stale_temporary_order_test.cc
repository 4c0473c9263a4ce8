// The removal of stale temporary files happens under the bulletins' lock,
// for both bulletins, before the previous bulletin is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/fake/platform.h"
#include "run/reliability_support.h"
#include "run/run.h"

namespace callroll {
namespace {

TEST(StaleTemporaryOrderTest, BothBulletinsAreClearedUnderTheLockBeforeTheRead) {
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
