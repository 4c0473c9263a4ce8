// The files that the nodes of a board share beside their bulletins: the ones
// written whole under a name of their own (found by findFiles of
// temporaries.cc) and removed by the run that holds the lock.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/error.h"
#include "platform/win32/files.h"
#include "platform/win32/paths.h"

namespace callroll {

namespace {

constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

Status Win32FileSystem::resolve(const std::string& path, std::string* target) {
  *target = path;
  if (path.find('\0') != std::string::npos)
    return Status::Fail(fail::kBadFileName);
  HANDLE handle =
      ::CreateFileW(wideText(path).c_str(), 0, kShareAll, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Status();
  std::wstring name(MAX_PATH, L'\0');
  DWORD size = ::GetFinalPathNameByHandleW(handle, name.data(),
                                           static_cast<DWORD>(name.size()), 0);
  if (size >= name.size()) {
    name.resize(size + 1);
    size = ::GetFinalPathNameByHandleW(handle, name.data(),
                                       static_cast<DWORD>(name.size()), 0);
  }
  ::CloseHandle(handle);
  if (size == 0 || size >= name.size()) return Status();
  name.resize(size);
  // "\\?\C:\..." for a drive; a share ("\\?\UNC\...") keeps the form.
  if (name.starts_with(L"\\\\?\\") && name.size() > 6 && name[5] == L':')
    name.erase(0, 4);
  *target = narrowText(name);
  return Status();
}

Status Win32FileSystem::writeNewFile(const std::string& path,
                                     std::string_view contents) {
  if (path.find('\0') != std::string::npos)
    return Status::Fail(fail::kBadFileName);
  static unsigned counter = 0;
  std::string temp;
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD err = 0;
  for (int tries = 0; tries < 100 && handle == INVALID_HANDLE_VALUE; ++tries) {
    temp = folderPart(path) + "." + nameOf(path) + "." +
           std::to_string(::GetCurrentProcessId()) + "-" +
           std::to_string(++counter) + ".new";
    handle = ::CreateFileW(wideText(temp).c_str(), GENERIC_WRITE, kShareAll,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    err = handle == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) break;
  }
  if (handle == INVALID_HANDLE_VALUE) return failureStatus(err, path);
  DWORD wrote = 0;
  bool written =
      ::WriteFile(handle, contents.data(), static_cast<DWORD>(contents.size()),
                  &wrote, nullptr) &&
      wrote == contents.size() && ::FlushFileBuffers(handle);
  err = written ? 0 : ::GetLastError();
  ::CloseHandle(handle);
  if (written && !::MoveFileExW(wideText(temp).c_str(), wideText(path).c_str(),
                                MOVEFILE_WRITE_THROUGH))
    err = ::GetLastError();
  if (written && err == 0) return Status();
  ::DeleteFileW(wideText(temp).c_str());
  if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)
    return Status::Fail(fail::kFileAlreadyExists);
  return failureStatus(err, path);
}

Status Win32FileSystem::remove(const std::string& path) {
  if (path.find('\0') != std::string::npos)
    return Status::Fail(fail::kBadFileName);
  if (!::DeleteFileW(wideText(path).c_str()))
    return failureStatus(::GetLastError(), path);
  return Status();
}

Status Win32FileSystem::rename(const std::string& from, const std::string& to) {
  if (from.find('\0') != std::string::npos ||
      to.find('\0') != std::string::npos)
    return Status::Fail(fail::kBadFileName);
  if (::MoveFileExW(wideText(from).c_str(), wideText(to).c_str(),
                    MOVEFILE_WRITE_THROUGH))
    return Status();
  DWORD err = ::GetLastError();
  if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)
    return Status::Fail(fail::kFileAlreadyExists);
  return failureStatus(err, from);
}

std::string Win32FileSystem::writerName() {
  return hostPart() + "." + std::to_string(::GetCurrentProcessId());
}

}  // namespace callroll
