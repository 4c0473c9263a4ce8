#include "platform/win32/system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/error.h"
#include "support/scratch_folder.h"
#include "support/whole_file.h"

namespace callroll {
namespace {

std::vector<std::string> allEntries() {
  Win32Environment environment;
  std::vector<std::string> entries;
  std::string entry;
  for (int number = 1; environment.entry(number, &entry); ++number)
    entries.push_back(entry);
  return entries;
}

TEST(Win32SystemTest, EntriesFollowTheEnvironmentBlockWithoutTheDriveFolders) {
  ASSERT_TRUE(::SetEnvironmentVariableW(L"CALLROLL_TEST_ENTRY", L"C:\\BBS x"));
  std::vector<std::string> expected;
  wchar_t* block = ::GetEnvironmentStringsW();
  ASSERT_NE(block, nullptr);
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1)
    if (*p != L'=') expected.push_back(narrowText(p));
  ::FreeEnvironmentStringsW(block);
  std::vector<std::string> entries = allEntries();
  EXPECT_EQ(entries, expected);
  EXPECT_NE(std::find(entries.begin(), entries.end(),
                      "CALLROLL_TEST_ENTRY=C:\\BBS x"),
            entries.end());
  Win32Environment environment;
  std::string entry = "kept";
  EXPECT_FALSE(environment.entry(0, &entry));
  EXPECT_FALSE(environment.entry(static_cast<int>(entries.size()) + 1, &entry));
  EXPECT_EQ(entry, "kept");
  ::SetEnvironmentVariableW(L"CALLROLL_TEST_ENTRY", nullptr);
}

TEST(Win32SystemTest, ACommandRunsThroughTheCommandInterpreterAndIsWaitedFor) {
  ScratchFolder dir;
  const std::string out = (dir / "ran.txt").string();
  Win32Environment environment;
  ASSERT_TRUE(environment.runCommand("echo ran>\"" + out + "\"").ok());
  EXPECT_EQ(readWholeFile(dir / "ran.txt"), "ran\r\n");
}

TEST(Win32SystemTest, AnInterpreterThatCannotStartIsNotReported) {
  wchar_t saved[MAX_PATH] = L"";
  DWORD had = ::GetEnvironmentVariableW(L"COMSPEC", saved, MAX_PATH);
  ASSERT_TRUE(::SetEnvironmentVariableW(L"COMSPEC", L"C:\\nowhere\\none.exe"));
  Win32Environment environment;
  EXPECT_TRUE(environment.runCommand("echo x").ok());
  ::SetEnvironmentVariableW(L"COMSPEC", had ? saved : nullptr);
}

TEST(Win32SystemTest, TheClockGivesTheLocalDateAndTime) {
  Win32Clock clock;
  SYSTEMTIME before;
  ::GetLocalTime(&before);
  ClockTime now;
  ASSERT_TRUE(clock.now(&now).ok());
  SYSTEMTIME after;
  ::GetLocalTime(&after);
  // Read between two readings of the system's clock that agree on the
  // minute, the door's clock says the same.
  if (before.wMinute == after.wMinute && before.wHour == after.wHour) {
    EXPECT_EQ(now.month, before.wMonth);
    EXPECT_EQ(now.day, before.wDay);
    EXPECT_EQ(now.hour, before.wHour);
    EXPECT_EQ(now.minute, before.wMinute);
  }
}

}  // namespace
}  // namespace callroll
