// Where two paths lead, for Win32FileSystem::namesSameFile, and whether a
// folder takes new files, for Win32FileSystem::canCreateIn.
#include <windows.h>

#include <string>

#include "platform/win32/error.h"
#include "platform/win32/files.h"
#include "platform/win32/paths.h"

namespace callroll {

namespace {

// The file's volume and index, which tell it whatever name (a hard link, a
// symbolic link, a short name) reaches it; false when there is no such file.
bool fileIndexOf(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
  HANDLE handle = ::CreateFileW(
      wideText(path).c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool known = ::GetFileInformationByHandle(handle, info) != 0;
  ::CloseHandle(handle);
  return known;
}

// The full path `path` names; empty when it cannot be told.
std::wstring fullPathOf(const std::string& path) {
  std::wstring wide = wideText(path);
  DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return L"";
  std::wstring full(size, L'\0');
  size = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  full.resize(size);
  return full;
}

}  // namespace

bool Win32FileSystem::namesSameFile(const std::string& a,
                                    const std::string& b) {
  if (a.empty() || b.empty() || a.find('\0') != std::string::npos ||
      b.find('\0') != std::string::npos || namesDevice(a) || namesDevice(b))
    return false;
  BY_HANDLE_FILE_INFORMATION infoA, infoB;
  bool aThere = fileIndexOf(a, &infoA);
  bool bThere = fileIndexOf(b, &infoB);
  if (aThere && bThere)
    return infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
           infoA.nFileIndexHigh == infoB.nFileIndexHigh &&
           infoA.nFileIndexLow == infoB.nFileIndexLow;
  // A file that is there and one that is not are never one file.
  if (aThere || bThere) return false;
  // Windows file names are alike whatever their case.
  std::wstring fullA = fullPathOf(a);
  std::wstring fullB = fullPathOf(b);
  return !fullA.empty() &&
         ::CompareStringOrdinal(fullA.c_str(), static_cast<int>(fullA.size()),
                                fullB.c_str(), static_cast<int>(fullB.size()),
                                TRUE) == CSTR_EQUAL;
}

std::string Win32FileSystem::fileInWorkingFolder(const std::string& name) {
  std::string folder;
  if (!currentFolder(&folder).ok() || folder.empty()) return name;
  if (folder.back() != '\\') folder += '\\';
  if (folder.starts_with("\\\\?\\")) return folder + name;
  // A share's folder ("\\server\share\...") takes the UNC form.
  if (folder.starts_with("\\\\"))
    return "\\\\?\\UNC\\" + folder.substr(2) + name;
  return "\\\\?\\" + folder + name;
}

// Windows tells a folder's rights only through its access control lists,
// which a door has no business evaluating: a folder that is there counts as
// one that takes new files.
Status Win32FileSystem::canCreateIn(const std::string& path) {
  std::string folder = path;
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
    folder.pop_back();
  const std::string::size_type end = folder.find_last_of("\\/:");
  if (end == std::string::npos)
    folder = ".";
  else if (folder[end] == ':')
    folder = folder.substr(0, end + 1) + ".";
  else
    folder = end == 0 ? folder.substr(0, 1) : folder.substr(0, end);
  const DWORD attributes = ::GetFileAttributesW(wideText(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return Status::Fail(fail::kPathNotFound);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return Status::Fail(fail::kPathFileAccessError);
  return Status();
}

}  // namespace callroll
