// Whole runs seen from outside: the configuration file, the drop file and the
// clock go in; both bulletin files, the caller's line, the local screen, the
// console channel and the error log come out, and every byte of them is
// written out here as the door's documentation lays it down.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "run/acceptance_support.h"
#include "support/case_name.h"

namespace callroll {
namespace {

TEST_F(AcceptanceTest, FirstRunWritesBothBulletinsAnewHoldingTheNewCaller) {
  run();
  EXPECT_EQ(kJohnBody.size(), 73u);
  EXPECT_EQ(fake.files[kAnsi], ansiBulletin(1, "1;35", kJohnBody));
  EXPECT_EQ(fake.files[kPlain], plainBulletin(1, {kJohnBody}));
  EXPECT_EQ(creditText().substr(creditText().size() - 2), " /");

  // Locally: the arrival clear and six pairs of tones, then one clear per
  // pass; nothing on the line, no register, no log.
  std::vector<std::string> screen = {"console.clear"};
  for (int pair = 0; pair < 6; ++pair) {
    screen.push_back("console.tone:3000/0.5");
    screen.push_back("console.tone:3600/0.5");
  }
  screen.push_back("console.clear");
  screen.push_back("console.clear");
  std::vector<std::string> seen;
  for (const auto& e : fake.events)
    if (e.rfind("console.", 0) == 0 || e.rfind("channel.", 0) == 0)
      seen.push_back(e);
  EXPECT_EQ(seen, screen);
  EXPECT_FALSE(touched("line.") || touched("ports."));
  EXPECT_FALSE(fake.files.count(kLog));
}

TEST_F(AcceptanceTest, SecondRunPutsTheNewCallerOnTopOfTheFirst) {
  run();
  fake.files["callroll.cfg"] = configuration({{11, "3"}});
  fake.files["DOOR.SYS"] = dropFile(
      {{2, "14400"}, {4, "12"}, {10, "MARY ROE"}, {11, "SHELBYVILLE"}});
  fake.time = ClockTime{9, 15, 13, 7};
  run();
  EXPECT_EQ(fake.files[kAnsi],
            ansiBulletin(3, "1;36", kMaryBody, {ansiRow("1;35", kJohnBody)}));
  EXPECT_EQ(fake.files[kPlain], plainBulletin(3, {kMaryBody, kJohnBody}));
}

// A bulletin of 53 lines (44 empty lines after the opening one): MORE
// prompts after lines 29 and 50, then the end prompt.
TEST_F(AcceptanceTest, RemoteColourCallerIsShownTheAnsiBulletinPageByPage) {
  fake.files["callroll.cfg"] = configuration({{11, "45"}, {13, "Y"}});
  fake.files["DOOR.SYS"] = dropFile(kRemote);
  fake.lineInput = {'x', ' ', '\r'};
  run();

  const std::string file = ansiBulletin(45, "1;35", kJohnBody);
  ASSERT_EQ(fake.files[kAnsi], file);
  const std::vector<std::string> lines = linesOf(file);
  ASSERT_EQ(lines.size(), 53u);

  std::string line = "\r" + kEsc + "[2J\r";
  std::string channel = kEsc + "[2J\r\n";
  for (size_t n = 1; n <= lines.size(); ++n) {
    line += lines[n - 1] + "\n\r";
    channel += lines[n - 1] + "\r\r\n";
    if (n == 29 || n == 50) {
      line += "\r\r" + kMore + "\r\r\x1e\x08";
      channel += kMore + "\r\x1e\x08";
    }
  }
  line += "\r\n\r" + kEnd;
  channel += "\n" + kEnd;
  // The closing clears; then pass Plain opens the line again and tests the
  // carrier; then the farewell.
  line += kEsc + "[2J\r" + "\r" + kFarewell;
  channel += kEsc + "[2J\r\n";
  EXPECT_EQ(fake.lineBytes(), line);
  EXPECT_EQ(fake.channelBytes(), channel);
  EXPECT_EQ(fake.consoleBytes(), "");
  EXPECT_TRUE(fake.lineInput.empty());
  EXPECT_FALSE(touched("console.key"));

  EXPECT_EQ(fake.files[kPlain], plainBulletin(45, {kJohnBody}));
  EXPECT_EQ(fake.eventsNamed("line.open"),
            std::vector<std::string>(2, "line.open:COM2:2400,N,8,1,CS,DS,CD"));
  EXPECT_EQ(lastEvents(3),
            (std::vector<std::string>{"line.close", "ports.read:764",
                                      "ports.write:764=11"}));
}

TEST_F(AcceptanceTest, RemotePlainCallerIsShownThePlainBulletinAfterItsPass) {
  fake.files["callroll.cfg"] = configuration({{13, "Y"}});
  fake.files["DOOR.SYS"] = dropFile({{1, "COM2:"}, {3, "7"}, {20, "NG"}});
  fake.lineInput = {'\r'};
  run();

  const std::string file = plainBulletin(1, {kJohnBody});
  ASSERT_EQ(fake.files[kPlain], file);
  const std::vector<std::string> lines = linesOf(file);
  ASSERT_EQ(lines.size(), 9u);

  // Pass Ansi: the line is opened and its carrier tested, nothing shown.
  std::string line = "\r";
  // Pass Plain.
  line += "\r\f\r";
  std::string channel;
  for (const std::string& l : lines) {
    line += l + "\n\r";
    // The opening line (board code and FF) is a line end and a clear of the
    // local screen.
    channel += l == "\x05\x10\f" ? "\r\n" : l + "\r\r\n";
  }
  line += "\r\n\r" + kEnd + "\f\r\f\r" + kFarewell;
  channel += "\n" + kEnd;
  EXPECT_EQ(fake.lineBytes(), line);
  EXPECT_EQ(fake.channelBytes(), channel);
  EXPECT_EQ(fake.eventsNamed("line.open"),
            std::vector<std::string>(2, "line.open:COM2:2400,E,7,1,CS,DS,CD"));
  // The local screen is cleared right after the opening line reaches the
  // console, and once more when the showing is finished.
  auto opening =
      std::find(fake.events.begin(), fake.events.end(), "channel.write:\r\n");
  ASSERT_NE(opening, fake.events.end());
  ASSERT_NE(opening + 1, fake.events.end());
  EXPECT_EQ(*(opening + 1), "console.clear");
  auto closed =
      std::find(fake.events.begin(), fake.events.end(), "channel.close");
  ASSERT_NE(closed, fake.events.end());
  ASSERT_NE(closed + 1, fake.events.end());
  EXPECT_EQ(*(closed + 1), "console.clear");
}

TEST_F(AcceptanceTest, LocalRunShowsTheListOnTheConsoleWaitingForKeys) {
  fake.files["callroll.cfg"] = configuration({{11, "45"}, {13, "Y"}});
  fake.keys = {"x", std::string("\0H", 2), "q"};
  run();

  const std::vector<std::string> lines =
      linesOf(ansiBulletin(45, "1;35", kJohnBody));
  std::string channel = kEsc + "[2J\r\n";
  for (size_t n = 1; n <= lines.size(); ++n) {
    channel += lines[n - 1] + "\r\r\n";
    if (n == 29 || n == 50) channel += kMore + "\r     \x18     \x18\r";
  }
  channel += "\n" + kEnd;
  EXPECT_EQ(fake.channelBytes(), channel);
  // Two MORE prompts and the wait after the end prompt.
  EXPECT_EQ(fake.eventsNamed("console.key"),
            (std::vector<std::string>{"console.key:x",
                                      std::string("console.key:\0H", 14),
                                      "console.key:q"}));
  EXPECT_EQ(fake.files[kPlain], plainBulletin(45, {kJohnBody}));
  EXPECT_FALSE(touched("line.") || touched("ports."));
}

TEST_F(AcceptanceTest, StopAtTheFirstPromptOfAFirstRunStillWritesThePlainOne) {
  fake.files["callroll.cfg"] = configuration({{11, "45"}, {13, "Y"}});
  fake.files["DOOR.SYS"] = dropFile(kRemote);
  fake.lineInput = {'S'};
  run();
  EXPECT_EQ(fake.files[kAnsi], ansiBulletin(45, "1;35", kJohnBody));
  // Pass Plain never ran, but its bulletin is caught up on the way out.
  EXPECT_EQ(fake.files[kPlain], plainBulletin(45, {kJohnBody}));
  const std::string line = fake.lineBytes();
  const std::string ending =
      "\r\r" + kMore + "\r\r\x1e\x08" + kEsc + "[2J\r" + kFarewell;
  ASSERT_GE(line.size(), ending.size());
  EXPECT_EQ(line.substr(line.size() - ending.size()), ending);
  EXPECT_EQ(fake.eventsNamed("line.open").size(), 1u);
  EXPECT_EQ(fake.events.back(), "ports.write:764=11");
}

struct ShowCase {
  const char* name;
  friend void PrintTo(const ShowCase& c, std::ostream* os) { *os << c.name; }
  const char* switchLine;    // configuration line 13
  const char* graphicsMode;  // drop line 20
  int shownInPass;           // 0: never
};

class ShownPassTest : public AcceptanceTest,
                      public ::testing::WithParamInterface<ShowCase> {};

TEST_P(ShownPassTest, ShowsAtMostTheBulletinThatSuitsTheGraphicsMode) {
  const ShowCase& c = GetParam();
  fake.files["callroll.cfg"] = configuration({{13, c.switchLine}});
  fake.files["DOOR.SYS"] = dropFile({{1, "COM2:"}, {20, c.graphicsMode}});
  fake.lineInput = {'\r'};
  run();
  int pass = 0, shown = 0, showings = 0;
  for (const auto& e : fake.events) {
    if (e == std::string("file.close:") + kAnsi) pass = 1;
    if (e == std::string("file.close:") + kPlain) pass = 2;
    if (e == "channel.open") shown = pass, ++showings;
  }
  EXPECT_EQ(shown, c.shownInPass);
  EXPECT_EQ(showings, c.shownInPass == 0 ? 0 : 1);
  // The line is set up after both passes whatever is shown.
  EXPECT_EQ(fake.eventsNamed("line.open").size(), 2u);
  const std::string line = fake.lineBytes();
  EXPECT_EQ(line.substr(line.size() - 5), kFarewell);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ShownPassTest,
    ::testing::Values(ShowCase{"Colour", "Y", "GR", 1},
                      ShowCase{"SevenBitIsColour", "y", "7E", 1},
                      ShowCase{"Plain", "Y", "NG", 2},
                      ShowCase{"LowerCaseColour", "Y", "gr", 0},
                      ShowCase{"LowerCaseSevenBit", "Y", "7e", 0},
                      ShowCase{"Empty", "Y", "", 0},
                      ShowCase{"SwitchOff", "N", "GR", 0},
                      ShowCase{"SwitchYes", "YES", "NG", 0}),
    CaseName());

struct CarryCase {
  const char* name;
  friend void PrintTo(const CarryCase& c, std::ostream* os) { *os << c.name; }
  const char* callersKept;
  std::vector<std::string> rows;  // row lines between separator and border
  std::string newColour;
  std::vector<std::string> carried;
  bool bordered = true;
};

// JOHN DOE's body with the date one place to the right and the divider
// directly before the time, as an older layout wrote it.
const std::string kShiftedJohnBody =
    kJohnBody.substr(0, 46) + " " + " Jan. 5" + kDivider + kJohnBody.substr(55);

class CarryTest : public AcceptanceTest,
                  public ::testing::WithParamInterface<CarryCase> {};

TEST_P(CarryTest, CarriesTheNewestRowsAndMovesTheColourOn) {
  const CarryCase& c = GetParam();
  fake.files["callroll.cfg"] = configuration({{6, c.callersKept}});
  fake.files[kAnsi] = previousBulletin(c.rows, c.bordered);
  run();
  EXPECT_EQ(fake.files[kAnsi],
            ansiBulletin(1, c.newColour, kJohnBody, c.carried));
}

const std::string kMaryLine = ansiRow("1;37", kMaryBody);

INSTANTIATE_TEST_SUITE_P(
    Previous, CarryTest,
    ::testing::Values(
        CarryCase{"NoRows", "20", {}, "0;31", {}},
        CarryCase{
            "BrightWhiteGoesToDarkRed", "20", {kMaryLine}, "0;31", {kMaryLine}},
        CarryCase{"DarkWhiteGoesToBrightRed",
                  "20",
                  {ansiRow("0;37", kMaryBody)},
                  "1;31",
                  {ansiRow("0;37", kMaryBody)}},
        CarryCase{"OneCallerKeptCarriesNothing", "1", {kMaryLine}, "0;31", {}},
        CarryCase{
            "NRowsCarryNMinusOne",
            "3",
            {kMaryLine, ansiRow("0;32", kJohnBody), ansiRow("0;31", kJohnBody)},
            "0;31",
            {kMaryLine, ansiRow("0;32", kJohnBody)}},
        CarryCase{"EmptyLinesAndTextBeforeTheEdge",
                  "20",
                  {"", "junk " + kMaryLine, "", ""},
                  "0;31",
                  {kMaryLine}},
        CarryCase{"BorderInARowLineEndsTheRows",
                  "20",
                  {kMaryLine, kMaryLine + "\xC8", kMaryLine},
                  "0;31",
                  {kMaryLine}},
        CarryCase{"ShiftedDateIsMovedBack",
                  "20",
                  {ansiRow("1;33", kShiftedJohnBody)},
                  "1;34",
                  {ansiRow("1;33", kJohnBody)}},
        CarryCase{"NoBorderEndsTheRowsAtTheEndOfTheFile",
                  "20",
                  {kMaryLine},
                  "0;31",
                  {kMaryLine},
                  false},
        // The recovery keeps the rows read so far and the default colour.
        CarryCase{"EndAmongEmptyLinesIsRecovered",
                  "20",
                  {kMaryLine, "", ""},
                  "1;35",
                  {kMaryLine},
                  false},
        CarryCase{"RowWithoutEdgeIsRecoveredWithoutIt",
                  "20",
                  {kMaryLine, "no edge here", kMaryLine},
                  "1;35",
                  {kMaryLine}}),
    CaseName());

}  // namespace
}  // namespace callroll
