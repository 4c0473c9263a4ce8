// The page and the JSON beside a run, on the fake: where they come in the
// run, and what a failure to write them costs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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

// The two copies are made in one pass: a failure of either one's file, at
// any step, costs that copy alone.
TEST_F(ListCopiesTest, AFailureOfOneCopysFileLeavesTheOtherWhole) {
  FakePlatform whole;
  whole.files = fake.files;
  whole.time = fake.time;
  callroll::Run(whole.platform(), options).execute();
  struct Case {
    const char* op;
    const char* failing;
    const char* other;
  };
  const Case cases[] = {
      {"file.write", "www/last.html", "www/last.json"},
      {"file.sync", "www/last.html", "www/last.json"},
      {"file.close", "www/last.html", "www/last.json"},
      {"file.write", "www/last.json", "www/last.html"},
      {"file.sync", "www/last.json", "www/last.html"},
      {"file.close", "www/last.json", "www/last.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + ":" + c.failing);
    FakePlatform board;
    board.files = fake.files;
    board.time = fake.time;
    board.fail(std::string(c.op) + ":" + c.failing, fail::kDiskFull);
    callroll::Run(board.platform(), options).execute();
    EXPECT_EQ(board.files[kLog], std::string("Error  61 at line # 550 (Could "
                                             "not write ") +
                                     c.failing + ")\r\n");
    EXPECT_EQ(board.files.count(c.failing), 0u);
    EXPECT_EQ(board.files[c.other], whole.files[c.other]);
    EXPECT_EQ(board.files[kAnsi], whole.files[kAnsi]);
  }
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

TEST_F(ListCopiesTest, EachReplacesItsOwnEarlierCopyWithTheNewList) {
  run();
  const std::string firstPage = fake.files["www/last.html"];
  const std::string firstJson = fake.files["www/last.json"];
  fake.files["DOOR.SYS"] = sampleDropFile({{10, "LATER CALLER"}, {20, "GR"}});
  run();
  EXPECT_EQ(fake.files.count(kLog), 0u) << fake.files[kLog];
  for (const char* copy : {"www/last.html", "www/last.json"}) {
    SCOPED_TRACE(copy);
    EXPECT_NE(fake.files[copy].find("LATER CALLER"), std::string::npos);
    EXPECT_NE(fake.files[copy].find("NEW CALLER"), std::string::npos);
  }
  EXPECT_NE(fake.files["www/last.html"], firstPage);
  EXPECT_NE(fake.files["www/last.json"], firstJson);
}

// Whatever stands at a copy's path that the door did not write is left
// untouched, with one record; the other copy is written all the same.
TEST_F(ListCopiesTest, AFileThatIsNotTheDoorsOwnCopyIsNeverReplaced) {
  FakePlatform earlier;
  earlier.files = fake.files;
  earlier.time = fake.time;
  callroll::Run(earlier.platform(), options).execute();
  const std::string page = earlier.files["www/last.html"];
  const std::string json = earlier.files["www/last.json"];
  struct Case {
    const char* name;
    std::string there;  // at www/last.html
    const char* link;   // where www/last.html leads, or nullptr
    const char* log;
  };
  const std::string refused =
      "at line # 550 (Could not write www/last.html)\r\n";
  const Case cases[] = {
      {"the configuration, through a link", "", "callroll.cfg", "Error  58 "},
      {"the drop file, through a link", "", "DOOR.SYS", "Error  58 "},
      {"a page of the sysop's own", "<!DOCTYPE html>\n<html>\n<p>Hi</p>\n",
       nullptr, "Error  58 "},
      {"the door's JSON", json, nullptr, "Error  58 "},
      {"the page cut short in its head",
       page.substr(0, page.find("<head>") + 6), nullptr, "Error  58 "},
      {"an empty file", "", nullptr, "Error  58 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform board;
    board.files = fake.files;
    board.time = fake.time;
    board.files["www/last.json"] = json;
    if (c.link)
      board.links["www/last.html"] = c.link;
    else
      board.files["www/last.html"] = c.there;
    const std::map<std::string, std::string> before = board.files;
    callroll::Run(board.platform(), options).execute();
    EXPECT_EQ(board.files[kLog], std::string(c.log) + refused);
    EXPECT_EQ(board.files["callroll.cfg"], before.at("callroll.cfg"));
    EXPECT_EQ(board.files["DOOR.SYS"], before.at("DOOR.SYS"));
    if (!c.link) {
      EXPECT_EQ(board.files["www/last.html"], c.there);
    } else {
      EXPECT_EQ(board.files.count("www/last.html"), 0u);
    }
    EXPECT_EQ(std::count(board.events.begin(), board.events.end(),
                         "files.openWrite:www/last.html"),
              0);
    EXPECT_NE(board.files["www/last.json"].find("NEW CALLER"),
              std::string::npos);
  }
}

// A look at what stands there that fails is the copy's failure: logged
// once, nothing written.
TEST_F(ListCopiesTest, ACopyWhoseFileCannotBeLookedAtIsNotWritten) {
  struct Case {
    const char* op;
    int code;
    const char* log;
  };
  const Case cases[] = {
      {"files.resolve:www/last.json", fail::kPermissionDenied,
       "Error  70 at line # 550 (Could not write www/last.json)\r\n"},
      {"files.openRead:www/last.json", fail::kPermissionDenied,
       "Error  70 at line # 550 (Could not write www/last.json)\r\n"},
      {"file.read:www/last.json", FakePlatform::kOutOfMemory,
       "Error  7 at line # 550 (Could not write www/last.json)\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    FakePlatform board;
    board.files = fake.files;
    board.time = fake.time;
    callroll::Run(board.platform(), options).execute();
    const std::string json = board.files["www/last.json"];
    board.fail(c.op, c.code);
    callroll::Run(board.platform(), options).execute();
    EXPECT_EQ(board.files[kLog], c.log);
    EXPECT_EQ(board.files["www/last.json"], json);
    // Closed once: by the first run only.
    EXPECT_EQ(std::count(board.events.begin(), board.events.end(),
                         "file.close:www/last.json"),
              1);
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

// Composing a copy and putting it on the disk take no lock; only its
// replacement of the old copy does, the lock taken again for it.
TEST_F(ListCopiesTest, AreMadeWithoutTheLockAndPutInPlaceUnderIt) {
  run();
  const std::vector<std::string>& events = fake.events;
  auto at = [&](const std::string& event) {
    return std::find(events.begin(), events.end(), event) - events.begin();
  };
  // The lock's last event before position `i`.
  auto lockBefore = [&](std::ptrdiff_t i) {
    for (std::ptrdiff_t k = i - 1; k >= 0; --k)
      if (events[k] == "files.lock:LAST.ANS.lck" ||
          events[k] == "files.unlock:LAST.ANS.lck")
        return std::make_pair(events[k], k);
    return std::make_pair(std::string(), std::ptrdiff_t{-1});
  };
  for (const std::string copy : {"www/last.html", "www/last.json"}) {
    SCOPED_TRACE(copy);
    const std::ptrdiff_t write = at("file.write:" + copy);
    const std::ptrdiff_t sync = at("file.sync:" + copy);
    const std::ptrdiff_t close = at("file.close:" + copy);
    ASSERT_LT(close, static_cast<std::ptrdiff_t>(events.size()));
    EXPECT_EQ(lockBefore(write).first, "files.unlock:LAST.ANS.lck");
    EXPECT_LT(write, sync);
    EXPECT_EQ(lockBefore(close).first, "files.lock:LAST.ANS.lck");
    EXPECT_GT(lockBefore(close).second, sync);
  }
  EXPECT_EQ(fake.eventsNamed("files.lock").size(),
            fake.eventsNamed("files.unlock").size());
}

// Another node records its caller while this run's copies are being made:
// its list is later than this run's, which then puts no copy in place,
// whether that node writes copies of its own or not.
TEST_F(ListCopiesTest, ALaterRunsListKeepsThisRunsCopiesOutWhenItCameFirst) {
  for (bool laterCopies : {true, false}) {
    SCOPED_TRACE(laterCopies ? "with copies" : "without copies");
    SetUp();
    fake.events.clear();
    fake.files.erase("www/last.html");
    fake.files.erase("www/last.json");
    FakePlatform other;
    other.time = fake.time;
    Platform& b = other.platform();
    Platform nodeB{fake.platform().files, b.line, b.ports, b.console, b.clock,
                   b.environment};
    // The run's locks: the ANSI pass, the plain pass, then the page's.
    fake.meanwhile("files.lock", 3, [&] {
      const std::string drop = fake.files["DOOR.SYS"];
      fake.files["DOOR.SYS"] =
          sampleDropFile({{10, "LATER CALLER"}, {20, "GR"}});
      callroll::Run(nodeB, laterCopies ? options : RunOptions{}).execute();
      fake.files["DOOR.SYS"] = drop;
    });
    run();
    EXPECT_LT(fake.files[kAnsi].find("LATER CALLER"),
              fake.files[kAnsi].find("NEW CALLER"));
    // This run's copies were made, then given up.
    EXPECT_EQ(fake.eventsNamed("file.abandon"),
              (std::vector<std::string>{"file.abandon:www/last.html",
                                        "file.abandon:www/last.json"}));
    EXPECT_EQ(fake.files.count(kLog), 0u);
    if (!laterCopies) {
      EXPECT_EQ(fake.files.count("www/last.html"), 0u);
      EXPECT_EQ(fake.files.count("www/last.json"), 0u);
      continue;
    }
    const std::string& json = fake.files["www/last.json"];
    const size_t later = json.find("\"name\": \"LATER CALLER\"");
    ASSERT_NE(later, std::string::npos);
    EXPECT_LT(later, json.find("\"name\": \"NEW CALLER\""));
    EXPECT_LT(fake.files["www/last.html"].find("LATER CALLER"),
              fake.files["www/last.html"].find("NEW CALLER"));
  }
}

// A copy whose lock cannot be had is left as it was, with its line in the
// log while the list is still this run's.
TEST_F(ListCopiesTest, ACopyWithoutItsLockIsLeftAndLogged) {
  run();
  const std::string html = fake.files["www/last.html"];
  const std::string json = fake.files["www/last.json"];
  fake.files[kAnsi] = bulletinListing(BulletinPass::kAnsi, {"EARLIER"});
  fake.files[kPlain] = bulletinListing(BulletinPass::kPlain, {"EARLIER"});
  fake.files["DOOR.SYS"] = sampleDropFile({{10, "ANOTHER CALLER"}, {20, "GR"}});
  fake.fail("files.lock", fail::kDeviceTimeout, 3);
  run();
  EXPECT_EQ(fake.files[kLog],
            "Error  24 at line # 550 (Could not write www/last.html)\r\n"
            "Error  24 at line # 550 (Could not write www/last.json)\r\n");
  EXPECT_EQ(fake.files["www/last.html"], html);
  EXPECT_EQ(fake.files["www/last.json"], json);
  EXPECT_NE(fake.files[kAnsi].find("ANOTHER CALLER"), std::string::npos);
}

}  // namespace
}  // namespace callroll
