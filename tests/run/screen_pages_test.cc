// A showing on a local screen that gathers its output (buffered_console.h),
// as each system's platform lays it over the screen: the same screen,
// byte for byte and effect for effect, as one written line by line, in at
// most three writes a page, each page whole on the screen before the wait
// for its key. With the caller's line gathered too (buffered_line.h), each
// page goes to the caller before the screen gets it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "online/display.h"
#include "platform/buffered_console.h"
#include "platform/buffered_line.h"
#include "platform/fake/platform.h"
#include "run/run.h"
#include "support/case_name.h"

namespace callroll {
namespace {

using Events = std::vector<std::string>;

constexpr const char* kAnsiPath = "LAST.ANS";
constexpr const char* kPlainPath = "LAST.ASC";
constexpr int kRows = 100;

struct ScreenCase {
  const char* name;
  bool remote;
  BulletinPass pass;
  friend void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }
};

// The effects on the local screen, in order: the bytes written (through the
// channel or not) and the clears and resets between them.
std::string screenOf(const Events& events) {
  std::string screen;
  for (const std::string& event : events) {
    if (event.rfind("channel.write:", 0) == 0)
      screen += event.substr(14);
    else if (event.rfind("console.write:", 0) == 0)
      screen += event.substr(14);
    else if (event == "console.clear" || event == "console.window")
      screen += "<" + event + ">";
  }
  return screen;
}

// The bytes written to the caller's line, in order.
std::string lineOf(const Events& events) {
  std::string line;
  for (const std::string& event : events)
    if (event.rfind("line.write:", 0) == 0) line += event.substr(11);
  return line;
}

// The showing of a bulletin of kRows lines as the run makes it, every prompt
// answered with Space; its events. `gathered` gathers the local screen,
// `lineGathered` the caller's line.
Events show(const ScreenCase& c, bool gathered, bool lineGathered = false) {
  FakePlatform fake;
  Settings settings;
  settings.ansiBulletinPath = kAnsiPath;
  settings.plainBulletinPath = kPlainPath;
  settings.boardCode2 = "{NS";
  DropInfo drop;
  drop.graphicsMode = c.pass == BulletinPass::kAnsi ? "GR" : "NG";
  ModemPort port{false, "COM2", 764, 766, "2400", ",N,8,1,CS,DS,CD"};
  if (c.remote) {
    fake.registers[766] = {0xB0};
    EXPECT_TRUE(fake.platform().line.open("COM2:2400,N,8,1,CS,DS,CD").ok());
    fake.lineInput.assign(kRows, ' ');
  } else {
    port = ModemPort{};
    port.isLocal = true;
    fake.keys.assign(kRows, " ");
  }
  std::string bulletin = c.pass == BulletinPass::kAnsi
                             ? "\x1b[2J\x1b[s{NS\x1b[u           \r\n"
                             : "{NS\f\r\n";
  for (int n = 2; n <= kRows; ++n)
    bulletin += "row \xB3 " + std::to_string(n) + "\r\n";
  const std::string path =
      c.pass == BulletinPass::kAnsi ? kAnsiPath : kPlainPath;
  fake.files[path] = bulletin;
  fake.events.clear();

  Platform& faked = fake.platform();
  BufferedConsole screen(faked.console);
  BufferedLine line(faked.line);
  Platform platform{
      faked.files, lineGathered ? static_cast<SerialPort&>(line) : faked.line,
      faked.ports, gathered ? static_cast<Console&>(screen) : faked.console,
      faked.clock, faked.environment};
  bool stopRequested = false;
  Showing showing{platform, settings, drop,           port,
                  c.pass,   path,     &stopRequested, {}};
  showList(platform, showing);
  EXPECT_FALSE(stopRequested);
  return fake.events;
}

class ScreenPagesTest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenPagesTest, AShowingGathersEachPageAndLeavesTheScreenAsItWas) {
  const Events byLine = show(GetParam(), false);
  const Events byPage = show(GetParam(), true);
  EXPECT_EQ(screenOf(byPage), screenOf(byLine));
  EXPECT_LT(byPage.size(), byLine.size());

  // Each wait for a key, on the keyboard or on the line, ends a page; the
  // screen's last effect before it holds the page's prompt.
  int pages = 0, writes = 0, writesThisPage = 0;
  std::string lastOnScreen;
  for (const std::string& event : byPage) {
    if (event.rfind("channel.write:", 0) == 0 ||
        event.rfind("console.write:", 0) == 0) {
      ++writes;
      ++writesThisPage;
      lastOnScreen = event;
    }
    if (event.rfind("console.key:", 0) == 0 ||
        event.rfind("line.read:", 0) == 0) {
      ++pages;
      EXPECT_LE(writesThisPage, 3) << "page " << pages;
      EXPECT_NE(lastOnScreen.find("Continue.. "), std::string::npos)
          << "page " << pages;
      writesThisPage = 0;
    }
  }
  EXPECT_GE(pages, 5);
  EXPECT_LE(writes, 3 * pages);
}

class RemoteScreenPagesTest : public ::testing::TestWithParam<ScreenCase> {};

// The screen's page is written while the caller's travels and is read, not
// before it: the wait for the caller's key is for that key alone.
TEST_P(RemoteScreenPagesTest, EachPageGoesToTheCallerBeforeTheScreen) {
  const Events byLine = show(GetParam(), false);
  const Events byPage = show(GetParam(), true, true);
  EXPECT_EQ(screenOf(byPage), screenOf(byLine));
  EXPECT_EQ(lineOf(byPage), lineOf(byLine));

  int pages = 0;
  long lineWrite = -1, screenWrite = -1;
  for (long at = 0; at < static_cast<long>(byPage.size()); ++at) {
    const std::string& event = byPage[at];
    if (event.rfind("line.write:", 0) == 0) lineWrite = at;
    if (event.rfind("channel.write:", 0) == 0) screenWrite = at;
    if (event.rfind("line.read:", 0) == 0) {
      ++pages;
      ASSERT_GE(lineWrite, 0) << "page " << pages;
      EXPECT_NE(byPage[lineWrite].find("Continue.. "), std::string::npos)
          << "page " << pages;
      EXPECT_GT(screenWrite, lineWrite) << "page " << pages;
      lineWrite = screenWrite = -1;
    }
  }
  EXPECT_GE(pages, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Showings, RemoteScreenPagesTest,
    ::testing::Values(ScreenCase{"RemoteAnsi", true, BulletinPass::kAnsi},
                      ScreenCase{"RemotePlain", true, BulletinPass::kPlain}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    Showings, ScreenPagesTest,
    ::testing::Values(ScreenCase{"RemoteAnsi", true, BulletinPass::kAnsi},
                      ScreenCase{"RemotePlain", true, BulletinPass::kPlain},
                      ScreenCase{"LocalAnsi", false, BulletinPass::kAnsi},
                      ScreenCase{"LocalPlain", false, BulletinPass::kPlain}),
    CaseName());

}  // namespace
}  // namespace callroll
