#include "platform/posix/paths.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace callroll {

namespace {

constexpr size_t kHostNameKeep = 64;
// The longest part of the target's name that goes into a temporary name, so
// that the temporary name stays within the file system's name limit.
constexpr size_t kTempNameKeep = 160;

}  // namespace

std::string folderOf(const std::string& path) {
  std::string::size_type end = path.find_last_not_of('/');
  if (end == std::string::npos) return "/";
  std::string::size_type slash = path.rfind('/', end);
  if (slash == std::string::npos) return ".";
  std::string::size_type keep = path.find_last_not_of('/', slash);
  if (keep == std::string::npos) return "/";
  return path.substr(0, keep + 1);
}

std::string nameOf(const std::string& path) {
  std::string::size_type end = path.find_last_not_of('/');
  if (end == std::string::npos) return path;
  std::string::size_type slash = path.rfind('/', end);
  return path.substr(slash == std::string::npos ? 0 : slash + 1,
                     slash == std::string::npos ? end + 1 : end - slash);
}

Status checkName(const std::string& path) {
  if (path.find('\0') != std::string::npos)
    return Status::Fail(fail::kBadFileName);
  return Status();
}

std::string hostNamePart() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  std::string name(host, ::strnlen(host, kHostNameKeep));
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

std::string temporaryPrefix(const std::string& target) {
  // The host's name does not change while a run lasts: asked once.
  static const std::string host = hostNamePart();
  return "." + nameOf(target).substr(0, kTempNameKeep) + "." + host + ".";
}

int makeTemporary(const std::string& target, std::string* temp) {
  std::string name = folderOf(target) + "/" + temporaryPrefix(target) +
                     std::to_string(::getpid()) + ".XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd >= 0) *temp = buffer.data();
  return fd;
}

}  // namespace callroll
