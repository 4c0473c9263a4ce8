// The stale temporary files beside a file, and the files a prefix names.
#include <windows.h>

#include <algorithm>
#include <functional>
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

// Calls `each` with the name of every plain file that `pattern` (a folder
// and a pattern of names, as FindFirstFileW takes them) finds: a folder, a
// link or a junction under such a name is none of the door's, and deleting
// it could reach beyond it. Returns 0, or the error that kept the folder
// from being read to its end; a pattern that finds nothing (no such name, a
// drive's empty root) is no error.
DWORD forEachPlainFile(const std::string& pattern,
                       const std::function<void(std::wstring_view)>& each) {
  WIN32_FIND_DATAW entry;
  HANDLE find = ::FindFirstFileW(wideText(pattern).c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD err = ::GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_NO_MORE_FILES ? 0 : err;
  }
  do {
    if (!(entry.dwFileAttributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
      each(entry.cFileName);
  } while (::FindNextFileW(find, &entry));
  DWORD err = ::GetLastError();
  ::FindClose(find);
  return err == ERROR_NO_MORE_FILES ? 0 : err;
}

}  // namespace

Status Win32FileSystem::removeStaleTemporaries(const std::string& path) {
  if (Status name = checkName(path); !name.ok()) return name;
  if (namesDevice(path)) return Status();  // written in place, never beside
  const std::string folder = folderPrefix(path);
  const std::wstring prefix = wideText(temporaryPrefix(path));
  const DWORD self = ::GetCurrentProcessId();
  std::vector<std::wstring> stale;
  DWORD err = forEachPlainFile(folder + "*", [&](std::wstring_view name) {
    // Names differ in case only between runs that spell the target so.
    if (name.size() <= prefix.size() ||
        ::CompareStringOrdinal(name.data(), static_cast<int>(prefix.size()),
                               prefix.data(), static_cast<int>(prefix.size()),
                               TRUE) != CSTR_EQUAL)
      return;
    DWORD writer = 0;
    if (!writerOf(name.substr(prefix.size()), &writer)) return;
    if (writer == self || !processGone(writer)) return;
    stale.push_back(wideText(folder) + std::wstring(name));
  });
  if (err != 0) return failureStatus(err, path);
  for (const std::wstring& file : stale) ::DeleteFileW(file.c_str());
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

// The paths of the plain files in the folder of `prefix` whose names are
// `before`, the name part of `prefix`, `after` and anything, and that `keep`
// (when given) keeps; none when the folder cannot be read to its end.
Status findPlainFiles(const std::string& prefix, const std::string& before,
                      const std::string& after,
                      const std::function<bool(std::wstring_view)>& keep,
                      std::vector<std::string>* paths) {
  paths->clear();
  if (prefix.find('\0') != std::string::npos)
    return Status::Fail(fail::kBadFileName);
  const std::string folder = folderPart(prefix);
  const std::string pattern =
      folder + before + prefix.substr(folder.size()) + after + "*";
  std::vector<std::string> found;
  DWORD err = forEachPlainFile(pattern, [&](std::wstring_view name) {
    if (!keep || keep(name)) found.push_back(folder + narrowText(name));
  });
  if (err != 0) return failureStatus(err, prefix);
  *paths = std::move(found);
  return Status();
}

}  // namespace

Status Win32FileSystem::findFiles(const std::string& prefix,
                                  std::vector<std::string>* paths) {
  return findPlainFiles(prefix, "", "", nullptr, paths);
}

Status Win32FileSystem::findOrphanedNewFiles(const std::string& prefix,
                                             std::vector<std::string>* paths) {
  const DWORD self = ::GetCurrentProcessId();
  return findPlainFiles(
      prefix, ".", hostPart() + ".",
      [self](std::wstring_view name) {
        DWORD writer = 0;
        return newFileWriterOf(name, &writer) && writer != self &&
               processGone(writer);
      },
      paths);
}

}  // namespace callroll
