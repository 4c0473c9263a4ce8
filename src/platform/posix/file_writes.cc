#include "platform/posix/file_writes.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/error.h"

namespace callroll {

Status writeBounded(int fd, std::string_view bytes, const std::string& path,
                    long long stallMs) {
  int err = 0;
  switch (writeGuarded(fd, bytes, &err, stallMs)) {
    case WriteResult::kDone:
      return Status();
    case WriteResult::kHungUp:
      // The reader is gone: the device error its EPIPE or EIO always gave.
      return failureStatus(EPIPE, path);
    case WriteResult::kStalled:
    case WriteResult::kTerminated:
      return Status::Fail(fail::kDeviceTimeout);
    case WriteResult::kError:
      break;
  }
  return failureStatus(err, path);
}

Status writeAll(int fd, std::string_view bytes, const std::string& path,
                long long stallMs) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // A descriptor someone made non-blocking: the rest goes as a write
      // that may stall does, its waits bounded.
      if (errno == EAGAIN || errno == EWOULDBLOCK)
        return writeBounded(fd, bytes, path, stallMs);
      return failureStatus(errno, path);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return Status();
}

int linkNew(const std::string& from, const std::string& to, bool* renamed) {
  bool ignored;
  if (renamed == nullptr) renamed = &ignored;
  *renamed = false;
  if (::link(from.c_str(), to.c_str()) == 0) return 0;
  const int err = errno;
  if (err != EPERM && err != EOPNOTSUPP && err != ENOTSUP) return err;
  // A file system without links refuses them before it looks at `to`: what
  // stands there is told as a link() that makes links tells it.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  if (errno != ENOENT) return err;
  *renamed = true;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// umask() can only be read by setting it: set back at once.
mode_t currentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

void syncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace callroll
