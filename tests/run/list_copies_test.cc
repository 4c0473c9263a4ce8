// The page and the JSON beside a run, on the fake: where they come in the
// run, and what a failure to write them costs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bulletin/list_forms.h"
#include "platform/fake/platform.h"
#include "run/run.h"
#include "support/bulletin_shape.h"

namespace callroll {
namespace {

class ListCopiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.files["callroll.cfg"] =
        crLfFile({"x\\The Sample Board", "DOOR.SYS", kPlain, kAnsi, "5 255",
                  "10", "1", "1", "0", "N", "1", "2", "Y", "N", "0", "99"});
    fake.files["DOOR.SYS"] = sampleDropFile({{10, "NEW CALLER"}, {20, "GR"}});
    fake.files[kAnsi] = bulletinListing(BulletinPass::kAnsi, {"EARLIER"});
    fake.files[kPlain] = bulletinListing(BulletinPass::kPlain, {"EARLIER"});
    fake.time = ClockTime{1, 5, 9, 5};
    options.htmlPath = "www/last.html";
    options.jsonPath = "www/last.json";
  }
  void run() { callroll::Run(fake.platform(), options).execute(); }

  FakePlatform fake;
  RunOptions options;
};

TEST_F(ListCopiesTest, AreWrittenAfterBothBulletinsUnderTheLock) {
  run();
  const std::vector<std::string>& events = fake.events;
  auto at = [&](const std::string& event) {
    return std::find(events.begin(), events.end(), event) - events.begin();
  };
  auto last = [&](const std::string& event) {
    return events.rend() - std::find(events.rbegin(), events.rend(), event) - 1;
  };
  ASSERT_LT(last("file.close:LAST.ASC"), at("file.close:www/last.html"));
  ASSERT_LT(at("file.close:www/last.html"), at("file.close:www/last.json"));
  EXPECT_LT(at("file.close:www/last.json"), last("files.unlock:LAST.ANS.lck"));
  EXPECT_NE(fake.files["www/last.json"].find("\"name\": \"NEW CALLER\""),
            std::string::npos);
  EXPECT_NE(fake.files["www/last.html"].find("EARLIER"), std::string::npos);
  EXPECT_EQ(fake.files.count(kLog), 0u);
}

TEST_F(ListCopiesTest, AFailureCostsOneLineOfTheLogAndNothingElse) {
  FakePlatform clean;
  clean.files = fake.files;
  clean.time = fake.time;
  callroll::Run(clean.platform(), {}).execute();

  fake.fail("file.write:www/last.html", fail::kDiskFull);
  fake.fail("files.openWrite:www/last.json", fail::kPathNotFound);
  run();
  EXPECT_EQ(fake.files[kLog],
            "Error  61 at line # 550 (Could not write www/last.html)\r\n"
            "Error  76 at line # 550 (Could not write www/last.json)\r\n");
  EXPECT_EQ(fake.files.count("www/last.html"), 0u);
  EXPECT_EQ(fake.files[kAnsi], clean.files[kAnsi]);
  EXPECT_EQ(fake.files[kPlain], clean.files[kPlain]);
  // The caller's line and the showing go on as in a run without them.
  EXPECT_EQ(fake.eventsNamed("line.write"), clean.eventsNamed("line.write"));
}

TEST_F(ListCopiesTest, ACopyNamingABulletinTheLogOrTheOtherCopyIsRefused) {
  struct Case {
    const char* html;
    const char* json;
    const char* log;
  };
  const Case cases[] = {
      {kAnsi, "www/last.json",
       "Error  64 at line # 550 (Could not write LAST.ANS)\r\n"},
      {"www/last.html", kPlain,
       "Error  64 at line # 550 (Could not write LAST.ASC)\r\n"},
      {kLog, "www/last.json",
       "Error  64 at line # 550 (Could not write Callroll.Err)\r\n"},
      {"www/same", "www/same",
       "Error  64 at line # 550 (Could not write www/same)\r\n"},
  };
  FakePlatform clean;
  clean.files = fake.files;
  clean.time = fake.time;
  callroll::Run(clean.platform(), {}).execute();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.html) + " " + c.json);
    FakePlatform board;
    board.files = fake.files;
    board.time = fake.time;
    RunOptions given;
    given.htmlPath = c.html;
    given.jsonPath = c.json;
    callroll::Run(board.platform(), given).execute();
    EXPECT_EQ(board.files[kLog], c.log);
    EXPECT_EQ(board.files[kAnsi], clean.files[kAnsi]);
    EXPECT_EQ(board.files[kPlain], clean.files[kPlain]);
    // The other copy is written all the same (the page, of two in one file).
    const char* other =
        std::string(c.json) == "www/last.json" ? c.json : c.html;
    EXPECT_NE(board.files[other].find("NEW CALLER"), std::string::npos)
        << other;
  }
}

TEST_F(ListCopiesTest, ARunWithoutThemWritesNoneAndTheSameBulletins) {
  FakePlatform withCopies;
  withCopies.files = fake.files;
  withCopies.time = fake.time;
  callroll::Run(withCopies.platform(), options).execute();
  options = {};
  run();
  EXPECT_EQ(fake.files.count("www/last.html"), 0u);
  EXPECT_EQ(fake.files[kAnsi], withCopies.files[kAnsi]);
  EXPECT_EQ(fake.files[kPlain], withCopies.files[kPlain]);
}

}  // namespace
}  // namespace callroll
