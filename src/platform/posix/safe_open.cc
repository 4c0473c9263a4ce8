#include "platform/posix/safe_open.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/error.h"

namespace callroll {

namespace {

// Symbolic links followed before a path counts as a loop, as the kernel does.
constexpr int kMaxLinks = 40;

bool mayFollow(const std::string& link, const struct stat& linkStat) {
  struct stat folder;
  if (::stat(folderOf(link).c_str(), &folder) != 0) return false;
  bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  return !shared || linkStat.st_uid == ::geteuid() ||
         linkStat.st_uid == folder.st_uid;
}

}  // namespace

int resolveLinks(const std::string& path, std::string* target) {
  struct stat found;
  return resolveLinks(path, target, &found);
}

int resolveLinks(const std::string& path, std::string* target,
                 struct stat* found) {
  std::string current = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat& st = *found;
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno != ENOENT) return errno;
      st = {};
      *target = current;
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      *target = current;
      return 0;
    }
    if (!mayFollow(current, st)) return EACCES;
    char buffer[PATH_MAX];
    ssize_t n = ::readlink(current.c_str(), buffer, sizeof buffer);
    if (n < 0) return errno;
    if (static_cast<size_t>(n) >= sizeof buffer) return ENAMETOOLONG;
    if (n == 0) return ENOENT;
    std::string link(buffer, static_cast<size_t>(n));
    current = link.front() == '/' ? link : folderOf(current) + "/" + link;
  }
  return ELOOP;
}

int openResolvedForWriting(const std::string& target, int flags, mode_t mode,
                           const struct stat* known, struct stat* opened) {
  // Looked at before the open too: opening some block devices already acts
  // on the disk, whatever is written.
  struct stat before;
  if (known == nullptr && ::lstat(target.c_str(), &before) == 0)
    known = &before;
  if (known != nullptr && S_ISBLK(known->st_mode)) {
    errno = EACCES;
    return -1;
  }
  int fd = ::open(target.c_str(),
                  flags | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, mode);
  if (fd < 0) return -1;
  struct stat st;
  int err = ::fstat(fd, &st) != 0 ? errno : S_ISBLK(st.st_mode) ? EACCES : 0;
  if (err != 0) {
    ::close(fd);
    errno = err;
    return -1;
  }
  if (opened != nullptr) *opened = st;
  return fd;
}

int openForWritingSafely(const std::string& path, int flags, mode_t mode) {
  std::string target;
  struct stat found;
  if (int err = resolveLinks(path, &target, &found)) {
    errno = err;
    return -1;
  }
  return openResolvedForWriting(target, flags, mode, &found);
}

}  // namespace callroll
