#include "platform/win32/console.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>

#include "platform/env_map.h"
#include "platform/win32/error.h"
#include "platform/win32/waits.h"
#include "support/scratch_folder.h"
#include "support/whole_file.h"

namespace callroll {
namespace {

HANDLE openForAppend(const std::string& path) {
  return ::CreateFileW(wideText(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE openForReading(const std::string& path) {
  return ::CreateFileW(wideText(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

KEY_EVENT_RECORD keyEvent(bool down, WORD virtualKey, WORD scanCode,
                          wchar_t character) {
  KEY_EVENT_RECORD event = {};
  event.bKeyDown = down;
  event.wRepeatCount = 1;
  event.wVirtualKeyCode = virtualKey;
  event.wVirtualScanCode = scanCode;
  event.uChar.UnicodeChar = character;
  return event;
}

TEST(Win32ConsoleTest, CodePage437BecomesTheCharactersAPcScreenShows) {
  EXPECT_EQ(cp437ToUtf16("\xc9\xcd\xbb\xba\xc8\xbc"),
            L"\u2554\u2550\u2557\u2551\u255a\u255d");
  EXPECT_EQ(cp437ToUtf16("\xb3\xc4\xda\xbf\xc0\xd9"),
            L"\u2502\u2500\u250c\u2510\u2514\u2518");
  EXPECT_EQ(cp437ToUtf16("\x81\xe1\xfe\xff"), L"\u00fc\u00df\u25a0\u00a0");
  // The arrows of the MORE prompt's erasing, and ESC, CR, LF, BS and BEL
  // kept for the console to act on.
  EXPECT_EQ(cp437ToUtf16("\x18\x1e"), L"\u2191\u25b2");
  EXPECT_EQ(cp437ToUtf16("\x1b[0m\r\n\b\a"), L"\x1b[0m\r\n\b\a");
  EXPECT_EQ(cp437ToUtf16(""), L"");
}

TEST(Win32ConsoleTest,
     AKeyWithACharacterGivesItsByteAndAnExtendedKeyItsScanCode) {
  EXPECT_EQ(keyOfEvent(keyEvent(true, 'S', 0x1F, L's')), "s");
  EXPECT_EQ(keyOfEvent(keyEvent(true, VK_RETURN, 0x1C, L'\r')), "\r");
  EXPECT_EQ(keyOfEvent(keyEvent(true, 'E', 0x12, L'\u00e9')), "\x82");
  EXPECT_EQ(keyOfEvent(keyEvent(true, VK_UP, 0x48, 0)),
            std::string("\0\x48", 2));
  EXPECT_EQ(keyOfEvent(keyEvent(true, VK_F1, 0x3B, 0)),
            std::string("\0\x3b", 2));
  EXPECT_EQ(keyOfEvent(keyEvent(false, 'S', 0x1F, L's')), "");
  EXPECT_EQ(keyOfEvent(keyEvent(true, VK_SHIFT, 0x2A, 0)), "");
  EXPECT_EQ(keyOfEvent(keyEvent(true, VK_CAPITAL, 0x3A, 0)), "");
}

TEST(Win32ConsoleTest, AScreenThatIsAFileGetsEveryByteUnchanged) {
  ScratchFolder dir;
  const std::string path = (dir / "screen.log").string();
  {
    Win32Console console(openForAppend(path), true, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(console.write("\xc9\xcd\x18\x1e\r\n").ok());
    ASSERT_TRUE(console.clear().ok());
    ASSERT_TRUE(console.resetWindow().ok());
    ASSERT_TRUE(console.beep().ok());
    EXPECT_EQ(console.channelWrite("x").code(), fail::kBadFileNumber);
    ASSERT_TRUE(console.openChannel().ok());
    EXPECT_EQ(console.openChannel().code(), fail::kFileAlreadyOpen);
    ASSERT_TRUE(console.channelWrite("\x1b[1;33mCON").ok());
    ASSERT_TRUE(console.closeChannel().ok());
    EXPECT_FALSE(console.channelOpen());
    EXPECT_TRUE(console.closeChannel().ok());
  }
  EXPECT_EQ(readWholeFile(dir / "screen.log"),
            "\xc9\xcd\x18\x1e\r\n\x1b[2J\x1b[H\x1b[r\a\x1b[1;33mCON");
}

TEST(Win32ConsoleTest, NoScreenTakesEverythingAndShowsNothing) {
  Win32Console console(INVALID_HANDLE_VALUE, false, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(console.write("lost").ok());
  EXPECT_TRUE(console.clear().ok());
}

TEST(Win32ConsoleTest, WithoutAKeyboardEveryWaitAnswersEnterAtOnce) {
  Win32Console console(INVALID_HANDLE_VALUE, false, INVALID_HANDLE_VALUE);
  std::string key;
  EXPECT_TRUE(console.waitKey(-1, &key));
  EXPECT_EQ(key, "\r");
  EXPECT_TRUE(console.waitKey(0, &key));
  EXPECT_EQ(key, "\r");
}

TEST(Win32ConsoleTest, AKeyboardThatIsAFileGivesItsBytesThenEnter) {
  ScratchFolder dir;
  writeWholeFile(dir / "keys", "s ");
  Win32Console console(INVALID_HANDLE_VALUE, false,
                       openForReading((dir / "keys").string()));
  std::string key;
  ASSERT_TRUE(console.waitKey(1000, &key));
  EXPECT_EQ(key, "s");
  ASSERT_TRUE(console.waitKey(1000, &key));
  EXPECT_EQ(key, " ");
  ASSERT_TRUE(console.waitKey(1000, &key));
  EXPECT_EQ(key, "\r");
  ASSERT_TRUE(console.waitKey(-1, &key));
  EXPECT_EQ(key, "\r");
}

TEST(Win32ConsoleTest, AKeyboardThatIsAPipeWaitsForItsWriter) {
  HANDLE readEnd = INVALID_HANDLE_VALUE, writeEnd = INVALID_HANDLE_VALUE;
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  Win32Console console(INVALID_HANDLE_VALUE, false, readEnd);
  std::string key = "stale";
  EXPECT_FALSE(console.waitKey(0, &key));
  EXPECT_EQ(key, "");
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(writeEnd, "q", 1, &written, nullptr));
  ASSERT_TRUE(console.waitKey(5000, &key));
  EXPECT_EQ(key, "q");
  ::CloseHandle(writeEnd);
  ASSERT_TRUE(console.waitKey(5000, &key));
  EXPECT_EQ(key, "\r");
  ::CloseHandle(readEnd);
}

// The bound a write that must end keeps, with a wide margin (not a timing).
constexpr long long kGenerousMs = 20000;

// An anonymous pipe of a 4096-byte buffer, as a board gives the door for its
// standard output.
struct ScreenPipe {
  ScreenPipe() { ok = ::CreatePipe(&readEnd, &writeEnd, nullptr, 4096) != 0; }
  ~ScreenPipe() {
    if (writeEnd != INVALID_HANDLE_VALUE) ::CloseHandle(writeEnd);
    if (readEnd != INVALID_HANDLE_VALUE) ::CloseHandle(readEnd);
  }
  bool ok = false;
  HANDLE readEnd = INVALID_HANDLE_VALUE;
  HANDLE writeEnd = INVALID_HANDLE_VALUE;
};

TEST(Win32ConsoleStallTest, AWriteToAPipeThatNobodyReadsEndsAfterTheBound) {
  ScreenPipe pipe;
  ASSERT_TRUE(pipe.ok);
  long long start = monotonicMs();
  EXPECT_EQ(writeWithStallBound(pipe.writeEnd, std::string(1 << 20, 'x'), 500),
            static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_LT(monotonicMs() - start, kGenerousMs);
}

TEST(Win32ConsoleStallTest, ASlowReaderGetsEveryByteForItKeepsTheWriteGoing) {
  ScreenPipe pipe;
  ASSERT_TRUE(pipe.ok);
  const std::string bytes(64 << 10, 'y');
  std::string got;
  std::thread reader([&] {
    char buffer[1024];
    DWORD count = 0;
    while (got.size() < bytes.size() &&
           ::ReadFile(pipe.readEnd, buffer, sizeof buffer, &count, nullptr) &&
           count > 0) {
      got.append(buffer, count);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  // The write takes longer than the bound (64 reads 20 ms apart), each piece
  // far less (a few reads).
  EXPECT_EQ(writeWithStallBound(pipe.writeEnd, bytes, 1000), 0u);
  reader.join();
  EXPECT_EQ(got, bytes);
}

TEST(Win32ConsoleStallTest,
     AControlEventEndsAStuckScreenWriteAndDropsTheScreen) {
  setTerminationForTest(false);
  ScreenPipe pipe;
  ASSERT_TRUE(pipe.ok);
  Win32Console console(pipe.writeEnd, false, INVALID_HANDLE_VALUE);
  std::thread event([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    onConsoleControl(CTRL_C_EVENT);
  });
  long long start = monotonicMs();
  EXPECT_TRUE(console.write(std::string(1 << 20, 'z')).ok());
  EXPECT_LT(monotonicMs() - start, kGenerousMs);
  event.join();
  // Dropped from then on, without a wait.
  start = monotonicMs();
  EXPECT_TRUE(console.write(std::string(1 << 20, 'z')).ok());
  EXPECT_LT(monotonicMs() - start, kGenerousMs);
  setTerminationForTest(false);
}

TEST(Win32ConsoleStallTest,
     AScreenPipeThatIsReadGetsItsBytesAfterAControlEventToo) {
  setTerminationForTest(true);
  ScreenPipe pipe;
  ASSERT_TRUE(pipe.ok);
  Win32Console console(pipe.writeEnd, false, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(console.write("farewell\r\n").ok());
  char buffer[64];
  DWORD count = 0;
  ASSERT_TRUE(::ReadFile(pipe.readEnd, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(std::string(buffer, count), "farewell\r\n");
  setTerminationForTest(false);
}

}  // namespace
}  // namespace callroll

namespace callroll {
namespace {

TEST(Win32ConsoleReportTest, OnlyAFileOrPipeApartFromTheScreenAndTheLine) {
  ScratchFolder dir;
  const std::string logPath = (dir / "board.log").string();
  HANDLE log = openForAppend(logPath);
  HANDLE sameLog = openForAppend(logPath);
  HANDLE screen = openForAppend((dir / "screen.log").string());
  HANDLE readEnd = INVALID_HANDLE_VALUE, writeEnd = INVALID_HANDLE_VALUE;
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  const std::string socket =
      "socket:" + std::to_string(reinterpret_cast<std::uintptr_t>(writeEnd));
  struct Case {
    const char* name;
    HANDLE handle;
    HANDLE screen;
    std::map<std::string, std::string> env;
    bool apart;
  };
  const Case cases[] = {
      {"a log of its own", log, screen, {}, true},
      {"a log and no screen", log, INVALID_HANDLE_VALUE, {}, true},
      {"the screen's file", sameLog, log, {}, false},
      {"the screen's own handle", screen, screen, {}, false},
      {"a pipe", writeEnd, screen, {}, true},
      {"the caller's socket",
       writeEnd,
       screen,
       {{"CALLROLL_COM2", socket}},
       false},
      {"no handle", INVALID_HANDLE_VALUE, screen, {}, false},
      {"a null handle", nullptr, screen, {}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(reportsApart(c.handle, c.screen, envOf(c.env)), c.apart)
        << c.name;
  for (HANDLE h : {log, sameLog, screen, readEnd, writeEnd}) ::CloseHandle(h);
}

TEST(Win32ConsoleReportTest, AReportGoesToItsFileAndNotToTheScreen) {
  ScratchFolder dir;
  HANDLE log = openForAppend((dir / "board.log").string());
  {
    Win32Console console(openForAppend((dir / "screen.log").string()), true,
                         INVALID_HANDLE_VALUE);
    console.report("nowhere yet\n");
    console.setReports(log);
    console.report("line one\nline two\n");
  }
  ::CloseHandle(log);
  EXPECT_EQ(readWholeFile(dir / "board.log"), "line one\nline two\n");
  EXPECT_EQ(readWholeFile(dir / "screen.log"), "");
}

}  // namespace
}  // namespace callroll
