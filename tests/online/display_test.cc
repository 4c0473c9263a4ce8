#include "online/display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "online/paging.h"
#include "platform/fake/platform.h"
#include "support/case_name.h"

namespace callroll {
namespace {

using Events = std::vector<std::string>;

constexpr const char* kAnsiPath = "LAST.ANS";
constexpr const char* kPlainPath = "LAST.ASC";
constexpr int kSilence = FakePlatform::kSilence;
constexpr int kHangUp = FakePlatform::kHangUp;

const std::string kMore = "MORE;(S)top,  or Continue.. ";
const std::string kEnd =
    "                 End of list,  Press ENTER/SPACE to Continue.. ";

// "row 1" to "row n", each followed by `end`.
std::string rows(int from, int to, const std::string& end) {
  std::string out;
  for (int n = from; n <= to; ++n) out += "row " + std::to_string(n) + end;
  return out;
}

// A bulletin file of the given lines, each ended by CR LF.
std::string bulletinOf(const std::string& firstLine, int rowCount) {
  return firstLine + "\r\n" + rows(2, rowCount, "\r\n");
}

const std::string kAnsiOpening = "\x1b[2J\x1b[s{NS\x1b[u           ";
const std::string kPlainOpening = "{NS\f";

// What a remote MORE prompt puts on the line: CR from the carrier test, CR
// and the prompt, CR from the second carrier test, then CR 30 8.
const std::string kLinePrompt = "\r\r" + kMore + "\r\r\x1e\x08";
// And on the console channel.
const std::string kRemoteConsolePrompt = kMore + "\r\x1e\x08";
const std::string kLocalAnsiPrompt = kMore + "\r     \x18     \x18\r";
const std::string kLocalPlainPrompt = kMore + "\r\n";

class DisplayTest : public ::testing::Test {
 protected:
  DisplayTest() {
    settings.ansiBulletinPath = kAnsiPath;
    settings.plainBulletinPath = kPlainPath;
    settings.boardCode1 = "{PB";
    settings.boardCode2 = "{NS";
  }

  void remote(const std::string& graphicsMode) {
    drop.graphicsMode = graphicsMode;
    port = ModemPort{false, "COM2", 764, 766, "2400", ",N,8,1,CS,DS,CD"};
    fake.registers[766] = {0xB0};
    EXPECT_TRUE(fake.platform().line.open("COM2:2400,N,8,1,CS,DS,CD").ok());
    fake.events.clear();
  }

  void local(const std::string& graphicsMode) {
    drop.graphicsMode = graphicsMode;
    port = ModemPort{};
    port.isLocal = true;
  }

  Showing showing(BulletinPass pass) {
    return Showing{fake.platform(),
                   settings,
                   drop,
                   port,
                   pass,
                   pass == BulletinPass::kAnsi ? kAnsiPath : kPlainPath,
                   &stopRequested,
                   [this] { checkCarrier(fake.platform(), port); }};
  }

  // showBulletin then finishShowing, as the hand-over runs them.
  void show(BulletinPass pass) {
    Showing s = showing(pass);
    showBulletin(s);
    finishShowing(s);
  }

  // How the showing ended when it did not end normally.
  enum class Ending { kNormal, kExitPhase };
  Ending showUntilExit(BulletinPass pass) {
    try {
      show(pass);
    } catch (const CarrierLost&) {
      return Ending::kExitPhase;
    }
    return Ending::kNormal;
  }

  bool touched(const std::string& prefix) const {
    for (const auto& e : fake.events)
      if (e.rfind(prefix, 0) == 0) return true;
    return false;
  }

  FakePlatform fake;
  Settings settings;
  DropInfo drop;
  ModemPort port;
  bool stopRequested = false;
};

TEST_F(DisplayTest, RemoteColourCallerSees28LinesWithoutAPrompt) {
  remote("GR");
  fake.files[kAnsiPath] = bulletinOf(kAnsiOpening, 28);
  fake.lineInput = {'x'};
  show(BulletinPass::kAnsi);

  EXPECT_EQ(fake.lineBytes(), "\x1b[2J\r" + kAnsiOpening + "\n\r" +
                                  rows(2, 28, "\n\r") + "\r\n\r" + kEnd +
                                  "\x1b[2J\r");
  EXPECT_EQ(fake.channelBytes(), "\x1b[2J\r\n" + kAnsiOpening + "\r\r\n" +
                                     rows(2, 28, "\r\r\n") + "\n" + kEnd +
                                     "\x1b[2J\r\n");
  EXPECT_TRUE(fake.lineInput.empty());
  EXPECT_FALSE(stopRequested);
  EXPECT_FALSE(touched("console.key"));
  EXPECT_EQ(fake.events.back(), "console.clear");
  EXPECT_FALSE(fake.platform().console.channelOpen());
}

TEST_F(DisplayTest, RemoteColourCallerGetsPromptsAfterLines29And50) {
  remote("GR");
  fake.files[kAnsiPath] = bulletinOf(kAnsiOpening, 55);
  fake.lineInput = {'\r', ' ', 'q'};
  show(BulletinPass::kAnsi);

  EXPECT_EQ(fake.lineBytes(),
            "\x1b[2J\r" + kAnsiOpening + "\n\r" + rows(2, 29, "\n\r") +
                kLinePrompt + rows(30, 50, "\n\r") + kLinePrompt +
                rows(51, 55, "\n\r") + "\r\n\r" + kEnd + "\x1b[2J\r");
  EXPECT_EQ(fake.channelBytes(),
            "\x1b[2J\r\n" + kAnsiOpening + "\r\r\n" + rows(2, 29, "\r\r\n") +
                kRemoteConsolePrompt + rows(30, 50, "\r\r\n") +
                kRemoteConsolePrompt + rows(51, 55, "\r\r\n") + "\n" + kEnd +
                "\x1b[2J\r\n");
  EXPECT_TRUE(fake.lineInput.empty());
  EXPECT_FALSE(stopRequested);
  EXPECT_FALSE(touched("console.key"));
}

TEST_F(DisplayTest, PromptDueAfterTheLastLineStillComesBeforeTheEndPrompt) {
  remote("GR");
  fake.files[kAnsiPath] = bulletinOf(kAnsiOpening, 29);
  fake.lineInput = {' ', 'x'};
  show(BulletinPass::kAnsi);
  EXPECT_EQ(fake.lineBytes(), "\x1b[2J\r" + kAnsiOpening + "\n\r" +
                                  rows(2, 29, "\n\r") + kLinePrompt + "\r\n\r" +
                                  kEnd + "\x1b[2J\r");
}

TEST_F(DisplayTest, LocalColourRunWaitsOnTheKeyboardAndNeverTouchesTheLine) {
  local("GR");
  fake.files[kAnsiPath] = bulletinOf(kAnsiOpening, 50);
  // Enter at the first prompt; at the second a wait that times out, then an
  // extended key; then the key that ends the showing.
  fake.keys = {"\r", "", std::string("\0H", 2), "x", "left over"};
  show(BulletinPass::kAnsi);

  EXPECT_EQ(fake.channelBytes(), "\x1b[2J\r\n" + kAnsiOpening + "\r\r\n" +
                                     rows(2, 29, "\r\r\n") + kLocalAnsiPrompt +
                                     rows(30, 50, "\r\r\n") + kLocalAnsiPrompt +
                                     "\n" + kEnd);
  EXPECT_EQ(fake.keys, (std::deque<std::string>{"left over"}));
  EXPECT_FALSE(stopRequested);
  EXPECT_FALSE(touched("line.") || touched("ports."));
  EXPECT_EQ(fake.events.back(), "console.clear");
}

TEST_F(DisplayTest, LocalPlainRunPromptsWithALineEndAndClosesWithFormFeed) {
  local("NG");
  fake.files[kPlainPath] = bulletinOf(kPlainOpening, 30);
  fake.keys = {" ", "y"};
  show(BulletinPass::kPlain);

  EXPECT_EQ(fake.channelBytes(), "\r\n" + rows(2, 29, "\r\r\n") +
                                     kLocalPlainPrompt + "row 30\r\r\n\n" +
                                     kEnd + "\f\r\n");
  EXPECT_TRUE(fake.keys.empty());
  EXPECT_FALSE(touched("line.") || touched("ports."));
}

TEST_F(DisplayTest, RemotePlainCallerSeesTheOpeningLineUnchangedOnTheLine) {
  remote("NG");
  // The opening line, a line that only begins with a board code, and the
  // other board code's clear line, which is taken as an opening line too.
  fake.files[kPlainPath] = kPlainOpening + "\r\n{NS\f row\r\n{PB\f\r\nlast\r\n";
  fake.lineInput = {'\r'};
  show(BulletinPass::kPlain);

  EXPECT_EQ(fake.lineBytes(), "\f\r" + kPlainOpening + "\n\r{NS\f row\n\r" +
                                  "{PB\f\n\rlast\n\r\r\n\r" + kEnd +
                                  "\f\r\f\r");
  EXPECT_EQ(fake.channelBytes(), "\r\n{NS\f row\r\r\n\r\nlast\r\r\n\n" + kEnd);
  Events console;
  for (const auto& e : fake.events)
    if (e.rfind("channel.", 0) == 0 || e == "console.clear")
      console.push_back(e);
  EXPECT_EQ(
      console,
      (Events{"channel.open", "channel.write:\r\n", "console.clear",
              "channel.write:{NS\f row\r\r\n", "channel.write:\r\n",
              "console.clear", "channel.write:last\r\r\n",
              "channel.write:\n" + kEnd, "channel.close", "console.clear"}));
}

TEST_F(DisplayTest, StopAtTheFirstPromptSkipsTheRestAndTheEndPrompt) {
  for (char key : {'s', 'S'}) {
    SCOPED_TRACE(key);
    fake.events.clear();
    stopRequested = false;
    remote("GR");
    fake.files[kAnsiPath] = bulletinOf(kAnsiOpening, 40);
    fake.lineInput = {key, 'z'};
    show(BulletinPass::kAnsi);

    EXPECT_TRUE(stopRequested);
    EXPECT_EQ(fake.lineBytes(), "\x1b[2J\r" + kAnsiOpening + "\n\r" +
                                    rows(2, 29, "\n\r") + kLinePrompt +
                                    "\x1b[2J\r");
    EXPECT_EQ(fake.channelBytes(), "\x1b[2J\r\n" + kAnsiOpening + "\r\r\n" +
                                       rows(2, 29, "\r\r\n") +
                                       kRemoteConsolePrompt + "\x1b[2J\r\n");
    EXPECT_EQ(fake.lineInput, (std::deque<int>{'z'}));
    EXPECT_EQ(fake.events.back(), "console.clear");
    EXPECT_TRUE(fake.platform().line.close().ok());
  }
}

TEST_F(DisplayTest, LocalStopSkipsTheFinalKeyWait) {
  local("GR");
  fake.files[kAnsiPath] = bulletinOf(kAnsiOpening, 40);
  fake.keys = {"s", "unused"};
  show(BulletinPass::kAnsi);
  EXPECT_TRUE(stopRequested);
  EXPECT_EQ(fake.channelBytes(), "\x1b[2J\r\n" + kAnsiOpening + "\r\r\n" +
                                     rows(2, 29, "\r\r\n") + kLocalAnsiPrompt);
  EXPECT_EQ(fake.keys, (std::deque<std::string>{"unused"}));
}

struct CarrierLoss {
  const char* name;
  friend void PrintTo(const CarrierLoss& c, std::ostream* os) { *os << c.name; }
  std::vector<int> input;
  std::deque<std::uint8_t> status;  // successive status reads
  std::string lineTail;             // the line after the first 29 rows
};

class CarrierLossTest : public DisplayTest,
                        public ::testing::WithParamInterface<CarrierLoss> {};

TEST_P(CarrierLossTest, EndsTheShowingAtOnceWithoutFinishing) {
  const CarrierLoss& c = GetParam();
  remote("GR");
  fake.files[kAnsiPath] = bulletinOf(kAnsiOpening, 30);
  fake.lineInput.assign(c.input.begin(), c.input.end());
  fake.registers[766] = c.status;

  EXPECT_EQ(showUntilExit(BulletinPass::kAnsi), Ending::kExitPhase);
  EXPECT_EQ(fake.lineBytes(), "\x1b[2J\r" + kAnsiOpening + "\n\r" +
                                  rows(2, 29, "\n\r") + c.lineTail);
  Events tail(fake.events.end() - 3, fake.events.end());
  EXPECT_EQ(tail, (Events{"console.window", "console.clear",
                          "console.write:\r\n\r\n\r\n\r\n"}));
  EXPECT_TRUE(fake.eventsNamed("channel.close").empty());
  EXPECT_FALSE(stopRequested);
}

INSTANTIATE_TEST_SUITE_P(
    AtEachTest, CarrierLossTest,
    ::testing::Values(CarrierLoss{"BeforeThePrompt", {' '}, {0x30}, "\r"},
                      CarrierLoss{"AfterThePrompt",
                                  {' '},
                                  {0xB0, 128},
                                  "\r\r" + kMore + "\r"},
                      // The caller hangs up while the prompt waits: no key, and
                      // the test after the prompt ends the run.
                      CarrierLoss{"HangUpDuringThePrompt",
                                  {kHangUp, 's'},
                                  {0xB0, 0},
                                  "\r\r" + kMore + "\r"},
                      CarrierLoss{"GoneWhileThePromptWaits",
                                  {kSilence, 's'},
                                  {0xB0, 0x30},
                                  "\r\r" + kMore + "\r"},
                      CarrierLoss{"AfterTheLastLine",
                                  {' '},
                                  {0xB0, 0xB0, 0x80},
                                  kLinePrompt + "row 30\n\r\r"}),
    CaseName());

TEST_F(DisplayTest, HangUpAtTheEndPromptStillFinishesTheShowing) {
  remote("GR");
  fake.files[kAnsiPath] = bulletinOf(kAnsiOpening, 3);
  fake.lineInput = {kSilence, kHangUp};
  show(BulletinPass::kAnsi);
  EXPECT_EQ(fake.lineBytes(), "\x1b[2J\r" + kAnsiOpening + "\n\r" +
                                  rows(2, 3, "\n\r") + "\r\n\r" + kEnd +
                                  "\x1b[2J\r");
  EXPECT_TRUE(fake.lineInput.empty());
}

// --- The caller's screen and character set -------------------------------

// A remote showing paged and sent as the options of the run ask.
class CallerScreenTest : public DisplayTest {
 protected:
  CallerScreenTest() { remote("GR"); }
  void show(BulletinPass pass, Paging paging, Charset charset) {
    drop.graphicsMode = pass == BulletinPass::kAnsi ? "GR" : "NG";
    Showing s = showing(pass);
    s.paging = paging;
    s.lineCharset = charset;
    showBulletin(s);
    finishShowing(s);
  }
};

struct PageCase {
  const char* name;
  std::optional<ScreenRows> screen;
  std::string pageLength;         // the drop file's line 21
  std::vector<int> promptsAfter;  // the lines each MORE prompt follows
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class PageBreakTest : public CallerScreenTest,
                      public ::testing::WithParamInterface<PageCase> {};

// Every page but the first starts by writing over its prompt, so a screen of
// n rows takes n - 1 lines and the prompt below them each time.
TEST_P(PageBreakTest, PromptsComeAfterTheLinesTheScreenHolds) {
  const PageCase& c = GetParam();
  drop.screenRows = c.pageLength;
  fake.files[kAnsiPath] = bulletinOf(kAnsiOpening, 100);
  fake.lineInput.assign(c.promptsAfter.size() + 1, ' ');
  show(BulletinPass::kAnsi, pagingFor(c.screen, drop), Charset::kCp437);

  std::string expected = "\x1b[2J\r" + kAnsiOpening + "\n\r";
  int shown = 1;
  for (int after : c.promptsAfter) {
    expected += rows(shown + 1, after, "\n\r") + kLinePrompt;
    shown = after;
  }
  expected += rows(shown + 1, 100, "\n\r") + "\r\n\r" + kEnd + "\x1b[2J\r";
  EXPECT_EQ(fake.lineBytes(), expected);
  EXPECT_TRUE(fake.lineInput.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Screens, PageBreakTest,
    ::testing::Values(
        PageCase{
            "WithoutAScreenThePagesOfOld", std::nullopt, "", {29, 50, 71, 92}},
        PageCase{"TwentyFourRows", ScreenRows{false, 24}, "", {23, 46, 69, 92}},
        PageCase{"TwentyFiveRows", ScreenRows{false, 25}, "", {24, 48, 72, 96}},
        PageCase{"FiftyRows", ScreenRows{false, 50}, "", {49, 98}},
        PageCase{"TenRows",
                 ScreenRows{false, 10},
                 "",
                 {9, 18, 27, 36, 45, 54, 63, 72, 81, 90, 99}},
        PageCase{"AutoTakesTheDropFilesPageLength",
                 ScreenRows{true},
                 "50",
                 {49, 98}},
        PageCase{"AutoWithoutAPageLengthIsTwentyFour",
                 ScreenRows{true},
                 "",
                 {23, 46, 69, 92}},
        PageCase{"AutoBelowTenIsTwentyFour",
                 ScreenRows{true},
                 "9",
                 {23, 46, 69, 92}},
        PageCase{"APageLengthWithoutAScreenChangesNothing",
                 std::nullopt,
                 "24",
                 {29, 50, 71, 92}}),
    CaseName());

TEST_F(CallerScreenTest,
       AUtf8ColourCallerGetsTheBoxInUtf8AndTheConsoleItsBytes) {
  fake.files[kAnsiPath] =
      kAnsiOpening + "\r\n\xC9\xCD\xBB\r\n\xBA J\x81rgen\r\n";
  fake.lineInput = {'\r'};
  show(BulletinPass::kAnsi, Paging{}, Charset::kUtf8);
  EXPECT_EQ(fake.lineBytes(),
            "\x1b[2J\x1b[H\r\x1b[2J\x1b[H\x1b[s{NS\x1b[u           \n\r"
            "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\n\r"
            "\xE2\x95\x91 J\xC3\xBCrgen\n\r\r\n\r" +
                kEnd + "\x1b[2J\x1b[H\r");
  EXPECT_EQ(fake.channelBytes(), "\x1b[2J\r\n" + kAnsiOpening +
                                     "\r\r\n\xC9\xCD\xBB\r\r\n\xBA J\x81rgen"
                                     "\r\r\n\n" +
                                     kEnd + "\x1b[2J\r\n");
  EXPECT_EQ(fake.files[kAnsiPath],
            kAnsiOpening + "\r\n\xC9\xCD\xBB\r\n\xBA J\x81rgen\r\n");
}

TEST_F(CallerScreenTest, AUtf8PlainCallerKeepsTheFormFeedsAndPromptsAsTheyAre) {
  fake.files[kPlainPath] = "{NS\f\r\n\xBA row\r\n" + rows(3, 30, "\r\n");
  fake.lineInput = {' ', '\r'};
  show(BulletinPass::kPlain, Paging{}, Charset::kUtf8);
  EXPECT_EQ(fake.lineBytes(), "\f\r{NS\f\n\r\xE2\x95\x91 row\n\r" +
                                  rows(3, 29, "\n\r") + kLinePrompt +
                                  "row 30\n\r\r\n\r" + kEnd + "\f\r\f\r");
}

}  // namespace
}  // namespace callroll
