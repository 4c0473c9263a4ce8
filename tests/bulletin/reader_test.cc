#include "bulletin/reader.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "bulletin/writer.h"
#include "bulletin_fixtures.h"
#include "platform/fake/platform.h"

namespace callroll {
namespace {

// The bulletin fixtures.
using namespace ::callroll::testing;

// The lines before the rows; only the last holds code 199.
const std::string kHead =
    "\x1b[2J\x1b[s@CLS@\x1b[u           \r\n"
    "\x1b[1;33;40m / These are the last 3 Callers \x1b[1;33;40m\\\x1b[0m\r\n"
    "\x1b[0;36m\xC9\xCD\xCD\xBB\r\n"
    "\xBA \x1b[30;47mCallerName\x1b[0;40m \x1b[0;36m\xBA\r\n"
    "\x1b[0;36m\xC7\xC4\xC4\x1b[0;36m\xB6\r\n";
const std::string kFoot =
    "\xC8\xCD\xCD\xBC\x1b[0m\r\n"
    "\x1b[1;33;40m \\ CALLROLL 3.0 /\x1b[0m\r\n"
    "\r\n";

const std::string kBody1 = callerBody("First");
const std::string kBody2 = callerBody("Second");
const std::string kBody3 = callerBody("Third");
const std::string kRow1 = ansiRowLine("0;37", kBody1) + "\r\n";
const std::string kRow2 = ansiRowLine("1;32", kBody2) + "\r\n";
const std::string kRow3 = ansiRowLine("1;31", kBody3) + "\r\n";
const StoredRow kStored1{"\xBA \x1b[0;37m", kBody1};
const StoredRow kStored2{"\xBA \x1b[1;32m", kBody2};
const StoredRow kStored3{"\xBA \x1b[1;31m", kBody3};

// A body in which the date stands one place to the right, at 48 to 54, and
// the divider follows at 55, directly before the time.
const std::string kShiftedBody =
    "John Smith              \xB3 Springfield, IL    \xB3  Jan. 5\xB3 9:05a\xB3"
    " 2400\xB3   1 ";

const RowColour kUntouched{9, 99};

struct ReadCase {
  const char* name;
  std::optional<std::string> file;  // none: no file at all
  int n;
  std::vector<StoredRow> rows;
  RowColour colour;  // kUntouched when the read fails
  int failure;       // 0: none
};

TEST(ReadPreviousBulletinTest, ReadsTheRowsOfTheAnsiBulletin) {
  const std::vector<ReadCase> cases = {
      {"no file", std::nullopt, 10, {}, kUntouched, fail::kFileNotFound},
      {"the one empty line of a recovery",
       "\r\n",
       10,
       {},
       kUntouched,
       fail::kInputPastEnd},
      {"ends before its separator",
       kHead.substr(0, kHead.find('\xC7')),
       10,
       {},
       kUntouched,
       fail::kInputPastEnd},
      {"separator and border but no rows", kHead + kFoot, 10, {}, {0, 0}, 0},
      {"fewer rows than N - 1",
       kHead + kRow1 + kRow2 + kFoot,
       10,
       {kStored1, kStored2},
       {0, 37},
       0},
      {"exactly N rows: the last one is dropped",
       kHead + kRow1 + kRow2 + kRow3 + kFoot,
       3,
       {kStored1, kStored2},
       {0, 37},
       0},
      {"N of 1 carries nothing",
       kHead + kRow1 + kRow2 + kFoot,
       1,
       {},
       {0, 0},
       0},
      {"empty lines between rows are skipped and not counted",
       kHead + "\r\n" + kRow1 + "\r\n\r\n" + kRow2 + "\r\n" + kRow3 + kFoot,
       3,
       {kStored1, kStored2},
       {0, 37},
       0},
      {"ends among empty lines",
       kHead + kRow1 + "\r\n\r\n",
       10,
       {kStored1},
       kUntouched,
       fail::kInputPastEnd},
      {"ends after its rows without a bottom border",
       kHead + kRow1 + kRow2,
       10,
       {kStored1, kStored2},
       {0, 37},
       0},
      {"code 200 inside a row line ends the rows",
       kHead + kRow1 + ansiRowLine("1;33", "Oddly \xC8 named") + "\r\n" +
           kRow3 + kFoot,
       10,
       {kStored1},
       {0, 37},
       0},
      {"text before code 186 is dropped",
       kHead + "junk " + kRow1 + kFoot,
       10,
       {kStored1},
       {0, 37},
       0},
      {"a line without code 186 fails and is not counted",
       kHead + kRow1 + "no edge here\r\n" + kRow3 + kFoot,
       10,
       {kStored1},
       kUntouched,
       fail::kIllegalFunctionCall},
      {"a line without code 186 at the limit is not looked at",
       kHead + kRow1 + "no edge here\r\n" + kFoot,
       2,
       {kStored1},
       {0, 37},
       0},
      {"a short line gives a short prefix and no body",
       kHead + "\xBA \x1b[0;3\r\n" + kFoot,
       10,
       {{"\xBA \x1b[0;3", ""}},
       {0, 3},
       0},
      {"a long line keeps 73 bytes of body",
       kHead + "\xBA \x1b[1;34m" + kJohnBody + "tail\r\n" + kFoot,
       10,
       {{"\xBA \x1b[1;34m", kJohnBody}},
       {1, 34},
       0},
      {"a body with blanks at 47 and 48 is fixed up",
       kHead + ansiRowLine("1;35", kShiftedBody) + "\r\n" + kFoot,
       10,
       {{"\xBA \x1b[1;35m", kJohnBody}},
       {1, 35},
       0},
      {"a body in the layout is carried byte for byte",
       kHead + ansiRowLine("0;33", kMaryBody) + "\r\n" + kFoot,
       10,
       {{"\xBA \x1b[0;33m", kMaryBody}},
       {0, 33},
       0},
      {"a row with no colour reads as 0 and 0",
       kHead + "\xBA " + kMaryBody + " \xBA\r\n" + kFoot,
       10,
       {{"\xBA " + kMaryBody.substr(0, 7), kMaryBody.substr(7) + " \xBA"}},
       {0, 0},
       0},
  };
  for (const ReadCase& c : cases) {
    FakePlatform fake;
    if (c.file) fake.files["last.ans"] = *c.file;
    RowStore store;
    RowColour colour = kUntouched;
    auto failure = failureOf([&] {
      readPreviousBulletin(fake.platform().files, "last.ans", c.n, &store,
                           &colour);
    });
    if (c.failure == 0) {
      EXPECT_EQ(failure, std::nullopt) << c.name;
    } else {
      EXPECT_EQ(failure, (Failure{c.failure})) << c.name;
    }
    EXPECT_EQ(store.rows, c.rows) << c.name;
    EXPECT_EQ(colour, c.colour) << c.name;
    // Whatever happened, the file is not left open.
    if (c.file) {
      EXPECT_EQ(fake.eventsNamed("file.close").size(), 1u) << c.name;
    }
  }
}

TEST(ReadPreviousBulletinTest, ReadsBackWhatTheWriterWrote) {
  FakePlatform fake;
  Settings settings = smallSettings();
  RowStore store;
  store.rows = {{"\xBA \x1b[1;35m", kMaryBody}, kStored2};
  RowColour colour{1, 35};
  writePass(BulletinPass::kAnsi, settings, johnSmith(), &store, &colour,
            fake.platform().files);

  RowStore read;
  RowColour readColour;
  readPreviousBulletin(fake.platform().files, "last.ans", 10, &read,
                       &readColour);
  std::vector<StoredRow> expected = {
      {"\xBA \x1b[1;36m", kJohnBody}, {"\xBA \x1b[1;35m", kMaryBody}, kStored2};
  EXPECT_EQ(read.rows, expected);
  EXPECT_EQ(readColour, (RowColour{1, 36}));
}

TEST(FixUpBodyTest, MovesTheDateLeftWithoutLeavingTheBody) {
  const std::string head = kJohnBody.substr(0, 46);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {kShiftedBody, kJohnBody},
      {kJohnBody, kJohnBody},
      {head + " X", head + " X"},                      // 48, only 47 blank
      {head + " ", head + " "},                        // 47: no position 48
      {head + "  ", head + "  "},                      // 48: moves a blank
      {head + "  Jan", head + " Jan "},                // 51
      {head + "  Jan. 5", head + " Jan. 5 "},          // 54
      {head + "  Jan. 5\xB3", head + " Jan. 5\xB3 "},  // 55
  };
  for (const auto& [before, after] : cases) {
    std::string body = before;
    fixUpBody(&body);
    EXPECT_EQ(body, after) << before.size();
    EXPECT_EQ(body.size(), before.size());
  }
}

TEST(CallersListedTest, IsTheWholePartAndAtLeastOne) {
  const std::vector<std::pair<float, int>> cases = {
      {0.0f, 1}, {-3.0f, 1},        {0.5f, 1}, {1.0f, 1},
      {2.9f, 2}, {32764.0f, 32764}, {NAN, 1},  {1e30f, INT_MAX}};
  for (const auto& [kept, n] : cases) EXPECT_EQ(callersListed(kept), n) << kept;
}

TEST(RecreateBulletinTest, MakesAnOldOrMissingBulletinHoldOneEmptyLine) {
  FakePlatform fake;
  fake.files["last.ans"] = "broken";
  recreateBulletin(fake.platform().files, "last.ans");
  recreateBulletin(fake.platform().files, "last.txt");
  EXPECT_EQ(fake.files["last.ans"], "\r\n");
  EXPECT_EQ(fake.files["last.txt"], "\r\n");
}

TEST(RecreateBulletinTest, RaisesAndKeepsTheOldFileWhenItCannotBeCreated) {
  FakePlatform fake;
  fake.files["last.txt"] = "old plain";
  fake.fail("files.openWrite:last.txt", fail::kPathNotFound);
  auto failure =
      failureOf([&] { recreateBulletin(fake.platform().files, "last.txt"); });
  EXPECT_EQ(failure, (Failure{fail::kPathNotFound}));
  EXPECT_EQ(fake.files["last.txt"], "old plain");
}

}  // namespace
}  // namespace callroll
