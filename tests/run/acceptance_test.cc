// Whole runs seen from outside: the configuration file, the drop file and the
// clock go in; both bulletin files, the caller's line, the local screen, the
// console channel and the error log come out, and every byte of them is
// written out here as the door's documentation lays it down.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bulletin/layout.h"
#include "platform/fake/platform.h"
#include "run/run.h"
#include "support/board_files.h"
#include "support/case_name.h"

namespace callroll {
namespace {

const std::string kEsc = "\x1b";
const std::string kCrLf = "\r\n";
const std::string kFarewell = " \r\n\r\r";

// The box characters by their code-page-437 codes.
const std::string kEdge = "\xBA";     // 186
const std::string kDivider = "\xB3";  // 179
const std::string kTopBorder = "\xC9" + std::string(75, '\xCD') + "\xBB";
const std::string kSeparator = "\xC7" + std::string(75, '\xC4');
const std::string kBottomBorder = "\xC8" + std::string(75, '\xCD') + "\xBC";

const std::string kFrame = kEsc + "[0;36m";
const std::string kReset = kEsc + "[0m";
// Accent index 4 picks the letter "d": bright green.
const std::string kAccentD = kEsc + "[1;32;40m";
const std::string kHeaderText =
    "CallerName                Calling From         Date     Time   ";

const std::string kMore = "MORE;(S)top,  or Continue.. ";
const std::string kEnd =
    "                 End of list,  Press ENTER/SPACE to Continue.. ";

// JOHN DOE of SPRINGFIELD on 5 January at 9:05, at 2400 bps on node 1.
const std::string kJohnBody = std::string("JOHN DOE                ") +
                              kDivider + " SPRINGFIELD        " + kDivider +
                              " Jan. 5" + kDivider + "  9:05a" + kDivider +
                              " 2400" + kDivider + "   1 ";
// MARY ROE of SHELBYVILLE on 15 September at 13:07, at 14400 bps on node 12.
const std::string kMaryBody = std::string("MARY ROE                ") +
                              kDivider + " SHELBYVILLE        " + kDivider +
                              "Sept.15" + kDivider + "  1:07p" + kDivider +
                              " 14.4" + kDivider + "  12 ";

// The title text of a bulletin of `rows` rows (one digit) on "Main Board":
// 49 characters, centred to 71 with 11 blanks on each side.
std::string titleText(int rows) {
  return std::string(11, ' ') + "These are the last " + std::to_string(rows) +
         " Callers to visit  Main Board" + std::string(11, ' ');
}

// The credit wording is the program's own; only its closing " /" is fixed.
std::string creditText() { return std::string(layout::kCreditText); }

// The ANSI bulletin with board code 5,16, accent D, `breaks` line ends after
// the opening line, the new caller's colour and body, and the carried row
// lines (without line ends).
std::string ansiBulletin(int breaks, const std::string& colour,
                         const std::string& body,
                         const std::vector<std::string>& carried = {}) {
  std::string out =
      kEsc + "[2J" + kEsc + "[s\x05\x10" + kEsc + "[u" + std::string(11, ' ');
  for (int i = 0; i < breaks; ++i) out += kCrLf;
  const int rows = 1 + static_cast<int>(carried.size());
  out += kAccentD + " / " + titleText(rows) + " " + kAccentD + "\\" + kReset +
         kCrLf;
  out += kFrame + kTopBorder + kCrLf;
  out += kEdge + " " + kEsc + "[30;47m" + kHeaderText + "Baud  Node" + kEsc +
         "[0;40m " + kFrame + kEdge + kCrLf;
  out += kFrame + kSeparator + kFrame + "\xB6" + kCrLf;
  out += kEdge + " " + kEsc + "[" + colour + "m" + body + " " + kFrame + kEdge +
         kCrLf;
  for (const std::string& row : carried) out += row + kCrLf;
  out += kBottomBorder + kReset + kCrLf;
  out += kAccentD + " \\ CALLROLL " + CALLROLL_VERSION + creditText() + kReset + kCrLf;
  out += kCrLf;
  return out;
}

std::string ansiRow(const std::string& colour, const std::string& body) {
  return kEdge + " " + kEsc + "[" + colour + "m" + body + " " + kFrame + kEdge;
}

std::string plainBulletin(int breaks, const std::vector<std::string>& bodies) {
  std::string out = "\x05\x10\f";
  for (int i = 0; i < breaks; ++i) out += kCrLf;
  out += " / " + titleText(static_cast<int>(bodies.size())) + " \\" + kCrLf;
  out += kTopBorder + kCrLf;
  out += kEdge + " " + kHeaderText + "Baud  Node " + kEdge + kCrLf;
  out += kSeparator + "\xB6" + kCrLf;
  for (const std::string& body : bodies)
    out += kEdge + " " + body + " " + kEdge + kCrLf;
  out += kBottomBorder + kCrLf;
  out += " \\ CALLROLL 3.0" + creditText() + kCrLf;
  out += kCrLf;
  return out;
}

// The lines of a file as a showing reads them, without their line ends.
std::vector<std::string> linesOf(const std::string& file) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = file.find(kCrLf, start)) != std::string::npos;
       start = end + 2)
    lines.push_back(file.substr(start, end - start));
  return lines;
}

// The sixteen lines of "callroll.cfg" (or only the first `count`), each with
// a comment where a board's operator would write one.
std::string configuration(std::map<int, std::string> lines = {},
                          int count = 16) {
  std::map<int, std::string> all = {{1, "BBS\\Main Board"},
                                    {2, "DOOR.SYS"},
                                    {3, std::string(kPlain) + " ; plain"},
                                    {4, kAnsi},
                                    {5, "10 11"},
                                    {6, "20   ; callers kept"},
                                    {7, "1"},
                                    {8, "1"},
                                    {9, "1"},
                                    {10, "y"},
                                    {11, "1"},
                                    {12, "4"},
                                    {13, "N"},
                                    {14, "N"},
                                    {15, "1"},
                                    {16, "99"}};
  return numberedFile(all, lines, count);
}

const std::map<int, std::string> kRemote = {{1, "COM2:"}};

class AcceptanceTest : public ::testing::Test {
 protected:
  AcceptanceTest() {
    fake.files["callroll.cfg"] = configuration();
    fake.files["DOOR.SYS"] = dropFile();
    fake.time = ClockTime{1, 5, 9, 5};
    // A UART at 2F8 hex: carrier, DSR and CTS present; DTR clear, RTS and
    // OUT2 set.
    fake.registers[766] = {0xB0};
    fake.registers[764] = {0x0A};
  }

  void run() { callroll::Run(fake.platform()).execute(); }

  bool touched(const std::string& prefix) const {
    for (const auto& e : fake.events)
      if (e.rfind(prefix, 0) == 0) return true;
    return false;
  }

  std::vector<std::string> lastEvents(size_t n) const {
    if (fake.events.size() < n) return fake.events;
    return std::vector<std::string>(fake.events.end() - n, fake.events.end());
  }

  std::string firstConsoleEvent() const {
    for (const auto& e : fake.events)
      if (e.rfind("console.", 0) == 0) return e;
    return "";
  }

  FakePlatform fake;
};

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

// A previous ANSI bulletin: a head, the separator, the given lines, and the
// bottom border unless the file is cut short.
std::string previousBulletin(const std::vector<std::string>& rows,
                             bool bordered = true) {
  std::string out = "old head" + kCrLf + kSeparator + "\xB6" + kCrLf;
  for (const std::string& row : rows) out += row + kCrLf;
  if (!bordered) return out;
  return out + kBottomBorder + kCrLf + "old credit" + kCrLf + kCrLf;
}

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

struct LogCase {
  const char* name;
  friend void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }
  const char* op;
  int code;
  int from;
  int times;
  const char* log;
  bool ansiIsNew;
  bool plainIsNew;
};

class ErrorLogTest : public AcceptanceTest,
                     public ::testing::WithParamInterface<LogCase> {};

// A previous run left both bulletins; this run's remote colour caller meets
// one failure.
TEST_P(ErrorLogTest, AppendsTheRecordAndEndsWithoutAFarewell) {
  const LogCase& c = GetParam();
  const std::string oldAnsi = previousBulletin({});
  fake.files[kAnsi] = oldAnsi;
  fake.files[kPlain] = "old plain\r\n";
  fake.files[kLog] = "Error  53 at line # 910 \r\n";
  fake.files["DOOR.SYS"] = dropFile(kRemote);
  fake.fail(c.op, c.code, c.from, c.times);
  run();
  EXPECT_EQ(fake.files[kLog],
            std::string("Error  53 at line # 910 \r\n") + c.log);
  EXPECT_EQ(fake.files[kAnsi],
            c.ansiIsNew ? ansiBulletin(1, "0;31", kJohnBody) : oldAnsi);
  EXPECT_EQ(fake.files[kPlain],
            c.plainIsNew ? plainBulletin(1, {kJohnBody}) : "old plain\r\n");
  const std::string line = fake.lineBytes();
  EXPECT_TRUE(line.size() < 5 || line.substr(line.size() - 5) != kFarewell);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ErrorLogTest,
    ::testing::Values(
        LogCase{"PlainBulletinCannotBeWritten", "files.openWrite:LAST.ASC",
                fail::kPathNotFound, 1, -1,
                "Error  76 at line # 500 \r\n"
                "(Possibly in use on other Node ?)\r\n",
                true, false},
        // The old bulletin stays whole: it is replaced only once the new
        // one is written to its end.
        LogCase{"AnsiBulletinWriteFails", "file.write:LAST.ANS",
                fail::kDiskFull, 1, -1,
                "Error  61 at line # 500 \r\n"
                "(Possibly in use on other Node ?)\r\n",
                false, false},
        // Pass Plain has written its file when it closes the line again.
        LogCase{"ClosingTheLineBetweenPassesFails", "line.close",
                fail::kDeviceIoError, 1, 1, "Error  57 at line # 600 \r\n",
                true, true},
        LogCase{"ReopeningTheLineFails", "line.open", fail::kDeviceUnavailable,
                2, -1, "Error  68 at line # 700 \r\n(Could not open Modem)\r\n",
                true, true}),
    CaseName());

const std::string kConfigurationBox =
    std::string(41, '-') + "\r\nSomething is WRONG with  CALLROLL.CFG.   \r\n" +
    "It is either missing from the Directory  \r\n" +
    "Or it is not configured correctly .......\r\n" + std::string(41, '-') +
    "\r\n";

struct ConfigCase {
  const char* name;
  friend void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }
  std::map<int, std::string> lines;
  int count;
};

class ConfigurationBoxTest : public AcceptanceTest,
                             public ::testing::WithParamInterface<ConfigCase> {
};

TEST_P(ConfigurationBoxTest, ShowsTheBoxAndTouchesNothingElse) {
  fake.files["callroll.cfg"] =
      configuration(GetParam().lines, GetParam().count);
  fake.files[kAnsi] = "old ansi";
  run();
  EXPECT_EQ(fake.eventsNamed("console.clear").size(), 1u);
  EXPECT_EQ(firstConsoleEvent(), "console.clear");
  EXPECT_EQ(fake.consoleBytes(), kConfigurationBox);
  EXPECT_EQ(fake.files[kAnsi], "old ansi");
  EXPECT_FALSE(fake.files.count(kPlain) || fake.files.count(kLog));
  EXPECT_FALSE(touched("line.") || touched("ports.") ||
               touched("files.openRead:DOOR.SYS"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ConfigurationBoxTest,
    ::testing::Values(ConfigCase{"FifteenLines", {}, 15},
                      ConfigCase{"AccentIndex31", {{12, "31"}}, 16},
                      ConfigCase{"BoardTypeIndex17", {{15, "17"}}, 16},
                      ConfigCase{"RowStoreBeyond32767", {{6, "32765"}}, 16},
                      ConfigCase{"NumberTooLarge", {{9, "1E39"}}, 16}),
    CaseName());

TEST_F(AcceptanceTest, LevelListWithATooLargeNumberEndsThereAndTheRunGoesOn) {
  // The first list keeps 5 only; a caller of level 7 is recorded.
  fake.files["callroll.cfg"] = configuration({{5, "5 1E39 7"}});
  fake.files["DOOR.SYS"] = dropFile({{15, "7"}});
  run();
  EXPECT_EQ(fake.files[kAnsi], ansiBulletin(1, "1;35", kJohnBody));
}

TEST_F(AcceptanceTest, EmptyDropFilePathShowsTheBoxWithNothingAfterFind) {
  fake.files["callroll.cfg"] = configuration({{2, ""}});
  run();
  EXPECT_EQ(fake.eventsNamed("console.clear").size(), 1u);
  EXPECT_EQ(firstConsoleEvent(), "console.clear");
  EXPECT_EQ(fake.consoleBytes(),
            std::string(48, '-') + "\r\n CALLROLL reports it Cannot find \r\n" +
                std::string(48, '-') + "\r\n");
  EXPECT_FALSE(fake.files.count(kAnsi) || fake.files.count(kPlain));
}

TEST_F(AcceptanceTest, MissingPortFileShowsItsLineAfterAClearAndABeep) {
  fake.files["DOOR.SYS"] = dropFile({{1, "COM3:"}});
  run();
  EXPECT_EQ(lastEvents(3),
            (std::vector<std::string>{
                "console.clear", "console.beep",
                "console.write:ERROR!!_____ Com3.DEF  not defined properly or "
                "missing..\r\n"}));
  EXPECT_EQ(fake.files[kAnsi], ansiBulletin(1, "1;35", kJohnBody));
  EXPECT_EQ(fake.files[kPlain], "\r\n");
  EXPECT_FALSE(touched("line.") || touched("ports."));
  EXPECT_FALSE(fake.files.count(kLog));
}

TEST_F(AcceptanceTest, PortFileOnOneLineWithACommaOpensTheThirdPort) {
  fake.files["DOOR.SYS"] = dropFile({{1, "COM3:"}, {2, " 2400"}, {3, ""}});
  fake.files["Com3.Def"] = "1004,1006\r\n";
  fake.registers[1006] = {0x80, 0xB0};
  fake.registers[1004] = {0x01};
  run();
  // Status 128 at the first carrier test: lost. The screen is reset and
  // cleared and gets four empty lines; the farewell goes out on the open
  // line, and DTR stays raised.
  EXPECT_EQ(fake.eventsNamed("line.open"),
            std::vector<std::string>{"line.open:Com3:2400"});
  EXPECT_EQ(fake.lineBytes(), "\r" + kFarewell);
  EXPECT_EQ(fake.consoleBytes(), "\r\n\r\n\r\n\r\n");
  // The plain bulletin is caught up on the way out.
  EXPECT_NE(fake.files[kPlain].find("JOHN DOE"), std::string::npos);
  EXPECT_EQ(lastEvents(3),
            (std::vector<std::string>{"line.close", "ports.read:1004",
                                      "ports.write:1004=1"}));
}

TEST_F(AcceptanceTest, LevelZeroEndsTheRunWhenTheFirstListIsNotFull) {
  fake.files["DOOR.SYS"] = dropFile({{1, "COM2:"}, {15, ""}});
  run();
  EXPECT_FALSE(fake.files.count(kAnsi) || fake.files.count(kPlain));
  EXPECT_FALSE(touched("line.") || touched("ports.") || touched("console."));
}

}  // namespace
}  // namespace callroll
