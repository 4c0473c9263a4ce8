#include "platform/win32/system.h"

#include "platform/win32/waits.h"

#include <windows.h>

#include <vector>

#include "platform/win32/error.h"

namespace callroll {

Status Win32Clock::now(ClockTime* time) {
  SYSTEMTIME local;
  ::GetLocalTime(&local);
  time->month = local.wMonth;
  time->day = local.wDay;
  time->hour = local.wHour;
  time->minute = local.wMinute;
  return Status();
}

bool Win32Environment::entry(int number, std::string* entry) {
  if (number < 1) return false;
  // The block is read afresh when a walk starts (or skips about); the next
  // entries of a walk in order come from that reading, so that the whole
  // walk reads the block once rather than once per entry.
  if (number == 1 || number != walkedTo_ + 1) {
    entries_.clear();
    wchar_t* block = ::GetEnvironmentStringsW();
    if (block == nullptr) return false;
    for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) {
      if (*p != L'=') entries_.push_back(narrowText(p));
    }
    ::FreeEnvironmentStringsW(block);
  }
  if (static_cast<size_t>(number) > entries_.size()) {
    walkedTo_ = 0;
    return false;
  }
  walkedTo_ = number;
  *entry = entries_[static_cast<size_t>(number) - 1];
  return true;
}

Status Win32Environment::runCommand(const std::string& commandLine) {
  std::wstring interpreter = L"cmd.exe";
  DWORD size = ::GetEnvironmentVariableW(L"COMSPEC", nullptr, 0);
  if (size > 1) {
    std::vector<wchar_t> value(size);
    ::GetEnvironmentVariableW(L"COMSPEC", value.data(), size);
    interpreter = value.data();
  }
  std::wstring line = L"\"" + interpreter + L"\" /c " + wideText(commandLine);
  std::vector<wchar_t> mutableLine(line.begin(), line.end());
  mutableLine.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, 0,
                        nullptr, nullptr, &startup, &process))
    return Status();
  ::WaitForSingleObject(process.hProcess, INFINITE);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return Status();
}

long long Win32Clock::elapsedMs() { return monotonicMs(); }

}  // namespace callroll
