#include "platform/win32/paths.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace callroll {

namespace {

// The longest part of the computer name that goes into a temporary name
// (a NetBIOS name is never longer).
constexpr size_t kHostNameKeep = MAX_COMPUTERNAME_LENGTH;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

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

std::string folderPart(const std::string& path) {
  size_t end = path.find_last_of("\\/:");
  return end == std::string::npos ? "" : path.substr(0, end + 1);
}

std::string folderPrefix(const std::string& path) {
  std::string folder = folderOf(path);
  std::string prefix = folder == "." ? "" : folder;
  if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/' &&
      prefix.back() != ':')
    prefix += '\\';
  return prefix;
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

Status checkName(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos)
    return Status::Fail(fail::kBadFileName);
  return Status();
}

std::string hostPart() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!::GetComputerNameW(name, &size)) size = 0;
  std::string part;
  for (DWORD i = 0; i < size && part.size() < kHostNameKeep; ++i) {
    wchar_t c = name[i];
    bool safe = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') ||
                (c >= L'0' && c <= L'9') || c == L'-';
    part += safe ? static_cast<char>(c) : '_';
  }
  return part;
}

std::string temporaryPrefix(const std::string& path) {
  return "." + nameOf(path).substr(0, 200) + "." + hostPart() + ".";
}

}  // namespace callroll
