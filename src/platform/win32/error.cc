#include "platform/win32/error.h"

#include <algorithm>
#include <cctype>

#include "platform/win32/paths.h"

namespace callroll {

namespace {

DWORD attributesOf(const std::string& path) {
  return ::GetFileAttributesW(wideText(path).c_str());
}

bool isFolder(const std::string& path) {
  DWORD attributes = attributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

int failureCode(DWORD err, const std::string& path) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
      if (path.empty()) return fail::kBadFileName;
      return isFolder(folderOf(path)) ? fail::kFileNotFound
                                      : fail::kPathNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE:
      return fail::kPathNotFound;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
      return fail::kBadFileName;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      if (!path.empty() && isFolder(path)) return fail::kPathFileAccessError;
      return fail::kPermissionDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
    case ERROR_PIPE_BUSY:
    case ERROR_DELETE_PENDING:
      return fail::kPathFileAccessError;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_NOT_ENOUGH_QUOTA:
    case ERROR_FILE_TOO_LARGE:
      return fail::kDiskFull;
    case ERROR_TOO_MANY_OPEN_FILES:
      return fail::kTooManyFiles;
    case ERROR_NOT_READY:
      return fail::kDiskNotReady;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return fail::kOutOfMemory;
    case ERROR_INVALID_HANDLE:
      return fail::kBadFileNumber;
    default:
      return fail::kDeviceIoError;
  }
}

Status failureStatus(DWORD err, const std::string& path) {
  return Status::Fail(failureCode(err, path));
}

int deviceOpenCode(DWORD err, const std::string& path) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_ACCESS_DENIED:  // another program has the port open
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
    case ERROR_PIPE_BUSY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NOT_READY:
      return fail::kDeviceUnavailable;
    default:
      return failureCode(err, path);
  }
}

int socketFailureCode(int err) {
  switch (err) {
    case WSAENOTSOCK:
    case WSAEBADF:
      return fail::kBadFileNumber;
    case WSAENOBUFS:
      return fail::kOutOfMemory;
    case WSAEMFILE:
      return fail::kTooManyFiles;
    case WSAEACCES:
      return fail::kPermissionDenied;
    case WSASYSNOTREADY:
    case WSAVERNOTSUPPORTED:
    case WSAEPROCLIM:
    case WSANOTINITIALISED:
      return fail::kDeviceUnavailable;
    default:
      return fail::kDeviceIoError;
  }
}

bool isSocketHangUpError(int err) {
  switch (err) {
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENOTCONN:
    case WSAESHUTDOWN:
    case WSAETIMEDOUT:
    case WSAENETRESET:
    case WSAENETDOWN:
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAEDISCON:
      return true;
    default:
      return false;
  }
}

std::wstring wideText(std::string_view text) {
  if (text.empty()) return {};
  int size = ::MultiByteToWideChar(CP_ACP, 0, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                        out.data(), size);
  return out;
}

std::string narrowText(std::wstring_view text) {
  if (text.empty()) return {};
  int size = ::WideCharToMultiByte(CP_ACP, 0, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                        out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace callroll
