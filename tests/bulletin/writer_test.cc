#include "bulletin/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bulletin/layout.h"
#include "bulletin/reader.h"
#include "bulletin_fixtures.h"
#include "platform/fake/platform.h"

namespace callroll {
namespace {

// The bulletin fixtures.
using namespace ::callroll::testing;

const std::string kDouble(75, '\xCD');
const std::string kSingle(75, '\xC4');

TEST(RowBodyTest, PlacesTheCellsBetweenDividers) {
  EXPECT_EQ(kJohnBody.size(), 73u);
  EXPECT_EQ(rowBody(johnSmith()), kJohnBody);
}

// One new caller, one carried row with the colour of the run before, both
// passes: every byte of both files.
TEST(WriteBulletinTest, WritesTheAnsiAndPlainBulletinsByteForByte) {
  FakePlatform fake;
  Settings settings = smallSettings();
  RowStore store;
  store.rows.push_back({"\xBA \x1b[1;35m", kMaryBody});
  RowColour colour{1, 35};

  writePass(BulletinPass::kAnsi, settings, johnSmith(), &store, &colour,
            fake.platform().files);
  writePass(BulletinPass::kPlain, settings, johnSmith(), &store, &colour,
            fake.platform().files);

  // T has 47 characters, is centred to 71 with 12 blanks each side, p is 1.
  const std::string title =
      " /             These are the last 2 Callers to visit  Test BBS"
      "             ";
  const std::string accent = "\x1b[1;33;40m";
  const std::string credit = std::string(" \\ CALLROLL ") + CALLROLL_VERSION +
                             " - keeps your board's roll of callers /";
  const std::string ansi =
      "\x1b[2J\x1b[s@CLS@\x1b[u           \r\n"
      "\r\n" +
      accent + title + accent + "\\\x1b[0m\r\n" + "\x1b[0;36m\xC9" + kDouble +
      "\xBB\r\n" +
      "\xBA \x1b[30;47mCallerName                Calling From         Date"
      "     Time   Baud  Node\x1b[0;40m \x1b[0;36m\xBA\r\n" +
      "\x1b[0;36m\xC7" + kSingle + "\x1b[0;36m\xB6\r\n" + "\xBA \x1b[1;36m" +
      kJohnBody + " \x1b[0;36m\xBA\r\n" + "\xBA \x1b[1;35m" + kMaryBody +
      " \x1b[0;36m\xBA\r\n" + "\xC8" + kDouble + "\xBC\x1b[0m\r\n" + accent +
      credit + "\x1b[0m\r\n" + "\r\n";
  const std::string plain =
      "@CLS@\f\r\n"
      "\r\n" +
      title + "\\\r\n" + "\xC9" + kDouble + "\xBB\r\n" +
      "\xBA CallerName                Calling From         Date     Time   "
      "Baud  Node \xBA\r\n" +
      "\xC7" + kSingle + "\xB6\r\n" + "\xBA " + kJohnBody + " \xBA\r\n" +
      "\xBA " + kMaryBody + " \xBA\r\n" + "\xC8" + kDouble + "\xBC\r\n" +
      credit + "\r\n" + "\r\n";
  EXPECT_EQ(fake.files["last.ans"], ansi);
  EXPECT_EQ(fake.files["last.txt"], plain);
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  EXPECT_EQ(colour, (RowColour{1, 36}));
  // The Plain pass writes its own prefix and leaves the store to pass Ansi.
  EXPECT_EQ(store.rows[0], (StoredRow{"\xBA \x1b[1;35m", kMaryBody}));
}

// Long enough that rows straddle the pieces the file goes out in.
TEST(WriteBulletinTest, ALongListGoesOutInWholePiecesOfTheComposedBytes) {
  FakePlatform fake;
  Settings settings = smallSettings();
  settings.openingBreaks = 7;
  RowStore store;
  for (int i = 0; i < 2000; ++i)
    store.rows.push_back({i % 2 ? "\xBA \x1b[0;31m" : "\xBA \x1b[1;32m",
                          kMaryBody.substr(0, 50 + i % 24)});
  RowColour colour{0, 33};
  RowColour advanced = colour;
  advanceRowColour(&advanced);
  const std::string expected = composeBulletin(BulletinPass::kAnsi, settings,
                                               johnSmith(), store, advanced);
  ASSERT_GT(expected.size(), 2u * 65536);

  writePass(BulletinPass::kAnsi, settings, johnSmith(), &store, &colour,
            fake.platform().files);
  EXPECT_EQ(fake.files["last.ans"], expected);
  EXPECT_EQ(fake.eventsNamed("file.write").size(),
            (expected.size() + 65535) / 65536);
}

TEST(ComposeBulletinTest, OpensWithBoardCode2AndKLineEnds) {
  Settings settings = smallSettings();
  settings.useBoardCode1 = false;
  settings.openingBreaks = 3.9f;
  RowStore store;
  std::string ansi = composeBulletin(BulletinPass::kAnsi, settings, johnSmith(),
                                     store, RowColour{1, 35});
  std::string plain = composeBulletin(BulletinPass::kPlain, settings,
                                      johnSmith(), store, RowColour{1, 35});
  const std::string ansiHead =
      "\x1b[2J\x1b[s%%\x1b[u           \r\n\r\n\r\n\x1b[1;33;40m /";
  const std::string plainHead = "%%\f\r\n\r\n\r\n /";
  EXPECT_EQ(ansi.substr(0, ansiHead.size()), ansiHead);
  EXPECT_EQ(plain.substr(0, plainHead.size()), plainHead);
}

TEST(ComposeBulletinTest, LetterNLeavesTitleAndCreditWithoutAccent) {
  Settings settings = smallSettings();
  settings.accentLetter = "N";
  std::string ansi = composeBulletin(BulletinPass::kAnsi, settings, johnSmith(),
                                     RowStore(), RowColour{1, 35});
  std::string title = ansi.substr(ansi.find("\r\n\r\n") + 4, 82);
  EXPECT_EQ(title.substr(0, 3), " / ");
  EXPECT_EQ(title.substr(74, 8), " \\\x1b[0m\r\n");
  const std::string tail = std::string("\n \\ CALLROLL ") + CALLROLL_VERSION +
                           " - keeps your board's roll of callers /"
                           "\x1b[0m\r\n\r\n";
  EXPECT_EQ(ansi.substr(ansi.size() - tail.size()), tail);
}

TEST(CountTextTest, ShowsAtMostThreeDigits) {
  const std::vector<std::pair<int, std::string>> cases = {
      {1, " 1"},     {5, " 5"},      {12, " 12"},    {100, " 100"},
      {999, " 999"}, {1000, " 100"}, {1234, " 123"}, {32764, " 327"}};
  for (const auto& [rows, text] : cases)
    EXPECT_EQ(countText(rows), text) << rows;
}

TEST(TitleLineTest, CentresTheTitleTextWithItsMargin) {
  struct Case {
    const char* name;
    int rows;
    std::string boardTitle;
    std::string line;
  };
  const std::string b16(16, ' '), b17(17, ' '), b18(18, ' '), b19(19, ' ');
  const std::string title31 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";
  const std::string title32 = title31 + "5";
  const std::string title33 = title32 + "6";
  const std::string title34 = title33 + "7";
  const std::vector<Case> cases = {
      // 39 characters, 16 blanks each side, p 1.
      {"empty title, one row", 1, "",
       " /" + b17 + "These are the last 1 Callers to visit" + b19 + "\\"},
      // 40 characters, 15 blanks each side to 70, p 2: the first one goes.
      {"empty title, twelve rows", 12, "",
       " /" + b16 + "These are the last 12 Callers to visit" + b19 + "\\"},
      {"T of exactly 70 loses its first character", 1, title31,
       " /  hese are the last 1 Callers to visit  " + title31 + "  \\"},
      {"T of 71", 1, title32,
       " / These are the last 1 Callers to visit  " + title32 + " \\"},
      {"T of 72 makes the line as wide as the box", 1, title33,
       " / These are the last 1 Callers to visit  " + title33 + " \\"},
      {"T of 73 makes it one column wider than the box", 1, title34,
       " / These are the last 1 Callers to visit  " + title34 + " \\"},
      {"1000 rows show three digits", 1000, "",
       " /" + b16 + "These are the last 100 Callers to visit" + b18 + "\\"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(titleLine(BulletinStyle::plain(), c.rows, c.boardTitle), c.line)
        << c.name;
  EXPECT_EQ(titleLine(BulletinStyle::plain(), 1, "").size(), 76u);
  EXPECT_EQ(titleLine(BulletinStyle::plain(), 1, title34).size(), 78u);
}

TEST(AdvanceRowColourTest, RunsThroughFourteenColoursFromTheDefault) {
  const std::vector<std::string> cycle = {
      "1;35", "1;36", "1;37", "0;31", "0;32", "0;33", "0;34", "0;35",
      "0;36", "0;37", "1;31", "1;32", "1;33", "1;34", "1;35", "1;36"};
  RowColour colour;  // 1 and 34
  for (const std::string& expected : cycle) {
    advanceRowColour(&colour);
    EXPECT_EQ(rowColourSequence(colour), "\x1b[" + expected + "m");
  }
}

TEST(AdvanceRowColourTest, StartsOverFromUnusualColours) {
  struct Case {
    RowColour before, after;
  };
  const std::vector<Case> cases = {
      {{0, 0}, {0, 31}},  // from an empty prefix
      {{1, 37}, {0, 31}}, {{0, 37}, {1, 31}}, {{1, 99}, {0, 31}},
      {{1, -5}, {1, 31}}, {{5, 37}, {0, 31}}, {{0, 30}, {0, 31}},
  };
  for (const Case& c : cases) {
    RowColour colour = c.before;
    advanceRowColour(&colour);
    EXPECT_EQ(colour, c.after)
        << c.before.intensity << ";" << c.before.foreground;
  }
}

class WriteFailureTest : public ::testing::Test {
 protected:
  WriteFailureTest() { fake.files["last.ans"] = "old bulletin\r\n"; }
  std::optional<Failure> writeAnsi() {
    return failureOf([&] {
      writePass(BulletinPass::kAnsi, settings, johnSmith(), &store, &colour,
                fake.platform().files);
    });
  }
  FakePlatform fake;
  Settings settings = smallSettings();
  RowStore store;
  RowColour colour;
};

TEST_F(WriteFailureTest, OpenFailingIsReportedAndKeepsTheOldFile) {
  fake.fail("files.openWrite", fail::kPermissionDenied);
  EXPECT_EQ(writeAnsi(), (Failure{fail::kPermissionDenied}));
  EXPECT_EQ(fake.files["last.ans"], "old bulletin\r\n");
}

TEST_F(WriteFailureTest, WriteFailingMidwayKeepsTheOldFile) {
  // Enough rows that the file goes out in several writes.
  for (int i = 0; i < 2000; ++i)
    store.rows.push_back({"\xBA \x1b[0;31m", kMaryBody});
  fake.fail("file.write", fail::kDiskFull, 2);
  EXPECT_EQ(writeAnsi(), (Failure{fail::kDiskFull}));
  EXPECT_EQ(fake.eventsNamed("file.write").size(), 1u);
  EXPECT_EQ(fake.eventsNamed("file.abandon").size(), 1u);
  EXPECT_EQ(fake.files["last.ans"], "old bulletin\r\n");
}

TEST_F(WriteFailureTest, CloseFailingKeepsTheOldFile) {
  fake.fail("file.close", fail::kDiskFull);
  EXPECT_EQ(writeAnsi(), (Failure{fail::kDiskFull}));
  EXPECT_EQ(fake.files["last.ans"], "old bulletin\r\n");
}

TEST_F(WriteFailureTest, OpensWritesAndClosesTheFileOnly) {
  ASSERT_EQ(writeAnsi(), std::nullopt);
  EXPECT_EQ(fake.events.front(), "files.openWrite:last.ans");
  EXPECT_EQ(fake.events.back(), "file.close:last.ans");
}

// Many runs in a row against one pair of files: the list grows to N rows,
// keeps the newest, and each new row takes the next colour of the cycle.
using testing::johnSmith;
using testing::smallSettings;
using testing::writePass;

// The row lines between separator and bottom border.
std::vector<std::string> rowLines(const std::string& file) {
  std::vector<std::string> lines, rows;
  size_t start = 0;
  for (size_t end; (end = file.find("\r\n", start)) != std::string::npos;
       start = end + 2)
    lines.push_back(file.substr(start, end - start));
  auto sep = std::find_if(lines.begin(), lines.end(), [](const auto& l) {
    return l.find('\xC7') != std::string::npos;
  });
  for (auto it = sep + 1; it < lines.end(); ++it) {
    if (it->find('\xC8') != std::string::npos) break;
    rows.push_back(*it);
  }
  return rows;
}

std::string nameCell(int caller) {
  char name[32];
  std::snprintf(name, sizeof name, "Caller %02d", caller);
  std::string cell = name;
  cell.resize(24, ' ');
  return cell;
}

TEST(RunSequenceTest, FortyRunsKeepTheNewestRowsInTheirColours) {
  const std::vector<std::string> cycle = {
      "1;35", "1;36", "1;37", "0;31", "0;32", "0;33", "0;34",
      "0;35", "0;36", "0;37", "1;31", "1;32", "1;33", "1;34"};
  constexpr int kKept = 4;
  FakePlatform fake;
  Settings settings = smallSettings();
  settings.callersKept = kKept;

  for (int run = 1; run <= 40; ++run) {
    RowStore store;
    RowColour colour;
    CallerRow row = johnSmith();
    row.nameCell = nameCell(run);
    try {
      readPreviousBulletin(fake.platform().files, settings.ansiBulletinPath,
                           callersListed(settings.callersKept), &store,
                           &colour);
    } catch (const Failure&) {
      ASSERT_EQ(run, 1) << "only the first run finds no bulletin";
      recreateBulletin(fake.platform().files, settings.ansiBulletinPath);
      recreateBulletin(fake.platform().files, settings.plainBulletinPath);
    }
    writePass(BulletinPass::kAnsi, settings, row, &store, &colour,
              fake.platform().files);
    writePass(BulletinPass::kPlain, settings, row, &store, &colour,
              fake.platform().files);

    std::vector<std::string> ansi = rowLines(fake.files["last.ans"]);
    std::vector<std::string> plain = rowLines(fake.files["last.txt"]);
    ASSERT_EQ(ansi.size(), static_cast<size_t>(std::min(run, kKept))) << run;
    ASSERT_EQ(plain.size(), ansi.size()) << run;
    for (size_t i = 0; i < ansi.size(); ++i) {
      int caller = run - static_cast<int>(i);
      std::string body = testing::kJohnBody;
      body.replace(0, 24, nameCell(caller));
      EXPECT_EQ(ansi[i], testing::ansiRowLine(cycle[(caller - 1) % 14], body))
          << "run " << run << ", row " << i;
      EXPECT_EQ(plain[i], "\xBA " + body + " \xBA")
          << "run " << run << ", row " << i;
    }
  }
}

}  // namespace
}  // namespace callroll
