#include "platform/posix/error.h"

#include <errno.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace callroll {

namespace {

bool folderExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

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

int failureCode(int err, const std::string& path) {
  switch (err) {
    case ENOENT:
      if (path.empty()) return fail::kBadFileName;
      return folderExists(folderOf(path)) ? fail::kFileNotFound
                                          : fail::kPathNotFound;
    case ENOTDIR:
      return fail::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return fail::kPermissionDenied;
    case ENOSPC:
    case EFBIG:  // the file may grow no further: to the door, the disk is full
#ifdef EDQUOT
    case EDQUOT:
#endif
      return fail::kDiskFull;
    case EMFILE:
    case ENFILE:
      return fail::kTooManyFiles;
    case ENAMETOOLONG:
      return fail::kBadFileName;
    case EIO:
      return fail::kDeviceIoError;
    case EBUSY:
    case ETXTBSY:
    case EISDIR:
      return fail::kPathFileAccessError;
    default:
      return fail::kDeviceIoError;
  }
}

Status failureStatus(int err, const std::string& path) {
  return Status::Fail(failureCode(err, path));
}

int writeAllOrErrno(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A descriptor someone made non-blocking: wait until it takes more.
        struct pollfd pfd = {fd, POLLOUT, 0};
        ::poll(&pfd, 1, -1);
        continue;
      }
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

Status writeAll(int fd, std::string_view bytes, const std::string& path) {
  int err = writeAllOrErrno(fd, bytes);
  return err == 0 ? Status() : failureStatus(err, path);
}

}  // namespace callroll
