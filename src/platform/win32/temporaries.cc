// The stale temporary files beside a file, and the files a prefix names.
#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/error.h"
#include "platform/win32/files.h"
#include "platform/win32/paths.h"

namespace callroll {

namespace {

bool allDigits(std::wstring_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](wchar_t c) {
    return c >= L'0' && c <= L'9';
  });
}

// The writer's process id in what follows the prefix of a temporary name,
// "<pid>-<n>.tmp"; false for anything else.
bool writerOf(std::wstring_view rest, DWORD* pid) {
  constexpr std::wstring_view kEnd = L".tmp";
  if (rest.size() <= kEnd.size() || !rest.ends_with(kEnd)) return false;
  rest.remove_suffix(kEnd.size());
  size_t dash = rest.find(L'-');
  if (dash == std::wstring_view::npos) return false;
  std::wstring_view digits = rest.substr(0, dash);
  std::wstring_view count = rest.substr(dash + 1);
  if (!allDigits(digits) || !allDigits(count) || digits.size() > 10)
    return false;
  unsigned long long value = std::stoull(std::wstring(digits));
  if (value > MAXDWORD) return false;
  *pid = static_cast<DWORD>(value);
  return true;
}

// Whether the process `pid` is known to be gone: no process has that id, or
// the one that has it has exited. One that may not be looked at counts as
// running.
bool processGone(DWORD pid) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process != nullptr) {
    bool exited = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return exited;
  }
  if (::GetLastError() == ERROR_INVALID_PARAMETER) return true;
  process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD exitCode = STILL_ACTIVE;
  bool exited =
      ::GetExitCodeProcess(process, &exitCode) && exitCode != STILL_ACTIVE;
  ::CloseHandle(process);
  return exited;
}

}  // namespace

Status Win32FileSystem::removeStaleTemporaries(const std::string& path) {
  if (Status name = checkName(path); !name.ok()) return name;
  if (namesDevice(path)) return Status();  // written in place, never beside
  std::string folder = folderPrefix(path);
  std::wstring prefix = wideText(temporaryPrefix(path));
  WIN32_FIND_DATAW entry;
  HANDLE find = ::FindFirstFileW(wideText(folder + "*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD err = ::GetLastError();
    // A folder without a single entry (a drive's empty root).
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_NO_MORE_FILES)
      return Status();
    return failureStatus(err, path);
  }
  DWORD self = ::GetCurrentProcessId();
  std::vector<std::wstring> stale;
  do {
    // Only plain files: a folder, a link or a junction under such a name is
    // none of the door's, and deleting it could reach beyond it.
    if (entry.dwFileAttributes &
        (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    std::wstring_view name = entry.cFileName;
    // Names differ in case only between runs that spell the target so.
    if (name.size() <= prefix.size() ||
        ::CompareStringOrdinal(name.data(), static_cast<int>(prefix.size()),
                               prefix.data(), static_cast<int>(prefix.size()),
                               TRUE) != CSTR_EQUAL)
      continue;
    DWORD writer = 0;
    if (!writerOf(name.substr(prefix.size()), &writer)) continue;
    if (writer == self || !processGone(writer)) continue;
    stale.push_back(wideText(folder) + std::wstring(name));
  } while (::FindNextFileW(find, &entry));
  DWORD err = ::GetLastError();
  ::FindClose(find);
  if (err != ERROR_NO_MORE_FILES) return failureStatus(err, path);
  for (const std::wstring& file : stale) ::DeleteFileW(file.c_str());
  return Status();
}

Status Win32FileSystem::findFiles(const std::string& prefix,
                                  std::vector<std::string>* paths) {
  paths->clear();
  if (prefix.find('\0') != std::string::npos)
    return Status::Fail(fail::kBadFileName);
  const std::string folder = folderPart(prefix);
  WIN32_FIND_DATAW entry;
  HANDLE find = ::FindFirstFileW(wideText(prefix + "*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_NO_MORE_FILES)
      return Status();
    return failureStatus(err, prefix);
  }
  do {
    if (entry.dwFileAttributes &
        (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    paths->push_back(folder + narrowText(entry.cFileName));
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
  return Status();
}

namespace {

// The writer's process id of writeNewFile's temporary, from what follows
// the new file's name there: "<pid>-<n>.new"; false for anything else.
bool newFileWriterOf(std::wstring_view name, DWORD* pid) {
  constexpr std::wstring_view kEnd = L".new";
  if (!name.ends_with(kEnd)) return false;
  name.remove_suffix(kEnd.size());
  const size_t dot = name.rfind(L'.');
  if (dot == std::wstring_view::npos) return false;
  std::wstring rest(name.substr(dot + 1));
  // writerOf reads "<pid>-<n>.tmp".
  return writerOf(rest + L".tmp", pid);
}

}  // namespace

Status Win32FileSystem::findOrphanedNewFiles(const std::string& prefix,
                                             std::vector<std::string>* paths) {
  paths->clear();
  if (prefix.find('\0') != std::string::npos)
    return Status::Fail(fail::kBadFileName);
  const std::string folder = folderPart(prefix);
  const std::string start =
      "." + prefix.substr(folder.size()) + hostPart() + ".";
  WIN32_FIND_DATAW entry;
  HANDLE find =
      ::FindFirstFileW(wideText(folder + start + "*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_NO_MORE_FILES)
      return Status();
    return failureStatus(err, prefix);
  }
  const DWORD self = ::GetCurrentProcessId();
  do {
    if (entry.dwFileAttributes &
        (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    DWORD writer = 0;
    if (!newFileWriterOf(entry.cFileName, &writer) || writer == self ||
        !processGone(writer))
      continue;
    paths->push_back(folder + narrowText(entry.cFileName));
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
  return Status();
}

}  // namespace callroll
