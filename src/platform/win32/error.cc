#include "platform/win32/error.h"

#include <algorithm>
#include <cctype>

namespace callroll {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

DWORD attributesOf(const std::string& path) {
  return ::GetFileAttributesW(wideText(path).c_str());
}

bool isFolder(const std::string& path) {
  DWORD attributes = attributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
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

std::string folderOf(const std::string& path) {
  // The drive, "C:", is kept in front of whatever folder is found.
  std::string::size_type start =
      path.size() >= 2 && path[1] == ':' &&
              std::isalpha(static_cast<unsigned char>(path[0]))
          ? 2
          : 0;
  std::string drive = path.substr(0, start);
  std::string_view rest(path);
  rest.remove_prefix(start);
  std::string::size_type end = rest.find_last_not_of("\\/");
  if (end == std::string::npos)
    return rest.empty() ? (drive.empty() ? "." : drive) : drive + "\\";
  std::string::size_type slash = rest.find_last_of("\\/", end);
  if (slash == std::string::npos) return drive.empty() ? "." : drive;
  std::string::size_type keep = rest.find_last_not_of("\\/", slash);
  if (keep == std::string::npos) return drive + "\\";
  return drive + std::string(rest.substr(0, keep + 1));
}

std::string nameOf(const std::string& path) {
  std::string::size_type end = path.find_last_not_of("\\/");
  if (end == std::string::npos) return {};
  std::string::size_type cut = path.find_last_of("\\/:", end);
  return path.substr(cut == std::string::npos ? 0 : cut + 1,
                     cut == std::string::npos ? end + 1 : end - cut);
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

bool namesDevice(const std::string& path) {
  if (path.size() >= 4 && isSeparator(path[0]) && isSeparator(path[1]) &&
      (path[2] == '.' || path[2] == '?') && isSeparator(path[3])) {
    // "\\?\C:\..." is a long file name on a disk, not a device.
    bool diskPath = path[2] == '?' && path.size() >= 6 && path[5] == ':';
    return !diskPath;
  }
  std::string whole = upper(path);
  std::replace(whole.begin(), whole.end(), '/', '\\');
  if (whole.size() > 2 && whole[0] == '\\' && whole[1] == '\\') {
    std::string::size_type share = whole.find('\\', 2);
    if (share != std::string::npos && whole.compare(share, 6, "\\PIPE\\") == 0)
      return true;
  }
  // A DOS device name stands for the device in any folder, with any
  // extension, and with trailing blanks or a colon.
  std::string bare = path;
  while (!bare.empty() && (bare.back() == ':' || bare.back() == ' '))
    bare.pop_back();
  std::string name = upper(nameOf(bare));
  name = name.substr(0, name.find_first_of(".:"));
  name = name.substr(0, name.find_last_not_of(' ') + 1);
  if (name == "CON" || name == "NUL" || name == "AUX" || name == "PRN" ||
      name == "CONIN$" || name == "CONOUT$")
    return true;
  return name.size() == 4 &&
         (name.starts_with("COM") || name.starts_with("LPT")) &&
         name[3] >= '1' && name[3] <= '9';
}

DWORD writeAllOrError(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 20));
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr))
      return ::GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(written);
  }
  return 0;
}

}  // namespace callroll
