// The files that the nodes of a board share beside their bulletins: the lock
// and the files written whole under a name of their own.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/posix/error.h"
#include "platform/posix/file_writes.h"
#include "platform/posix/files.h"
#include "platform/posix/paths.h"
#include "platform/posix/safe_open.h"
#include "platform/posix/waits.h"

namespace callroll {

namespace {

// The sleep between two tries of a lock that is held elsewhere.
constexpr int kLockRetryMs = 5;
// Lock and shared files give others no access: a user who could open one
// could hold its lock.
constexpr mode_t kSharedFileMode = 0660;

// Sleeps `ms` milliseconds, also through signals: a termination signal must
// not turn the wait for a lock into a busy loop or shorten it.
void sleepThrough(long long ms) {
  long long until = monotonicMs() + ms;
  for (long long left = ms; left > 0; left = until - monotonicMs())
    ::poll(nullptr, 0, static_cast<int>(left));
}

class PosixFileLock : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  // Closing the only descriptor of the open file description releases the
  // lock.
  ~PosixFileLock() override { ::close(fd_); }

 private:
  int fd_;
};

// The exclusive lock file of a file system without locks, removed on release.
class OwnFileLock : public FileLock {
 public:
  explicit OwnFileLock(std::string path) : path_(std::move(path)) {}
  ~OwnFileLock() override { ::unlink(path_.c_str()); }

 private:
  std::string path_;
};

// Opens the lock file: links followed under the link rule, created when
// missing, and only a regular file serves (a device or FIFO is never
// opened for writing, and no open may block). flock needs no write access:
// a lock file that exists but is read-only for this user still serves.
// Returns the descriptor, or -1 with errno set.
int openLockFile(const std::string& path) {
  std::string target;
  if (int err = resolveLinks(path, &target)) {
    errno = err;
    return -1;
  }
  constexpr int kFlags = O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = ::open(target.c_str(), O_RDWR | O_CREAT | kFlags, kSharedFileMode);
  if (fd < 0 && (errno == EACCES || errno == EROFS))
    fd = ::open(target.c_str(), O_RDONLY | kFlags);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// Takes the lock on `fd` by the deadline, sleeping between tries. Returns 0
// when taken, ETIMEDOUT when held elsewhere until the deadline, or the errno
// of a lock that cannot be taken on this file at all.
int waitForLock(int fd, long long deadline) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    long long left = deadline - monotonicMs();
    if (left <= 0) return ETIMEDOUT;
    sleepThrough(std::min<long long>(left, kLockRetryMs));
  }
}

Status lockOutcome(int fd, int err, std::unique_ptr<FileLock>* lock) {
  if (err != 0) {
    ::close(fd);
    return Status::Fail(fail::kDeviceTimeout);
  }
  *lock = std::make_unique<PosixFileLock>(fd);
  return Status();
}

// True when the exclusive lock file at `path` is known to be left over: its
// holder was a process of this host that is gone, or it is older than
// kStaleOwnFileSeconds. `seen` is its identity as judged.
bool ownFileIsStale(const std::string& path, struct stat* seen) {
  int fd = ::open(path.c_str(),
                  O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  char text[160] = {};
  ssize_t got = ::fstat(fd, seen) == 0 ? ::read(fd, text, sizeof text - 1) : -1;
  ::close(fd);
  if (got < 0) return false;
  if (::time(nullptr) - seen->st_mtime > kStaleOwnFileSeconds) return true;
  std::string_view holder(text, static_cast<size_t>(got));
  std::string host = hostNamePart() + " ";
  if (!holder.starts_with(host)) return false;
  long pid = std::strtol(text + host.size(), nullptr, 10);
  return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The lock of a file system without flock(): `path` created exclusively,
// holding "host pid". A file left by a holder known gone is removed, once
// more stat() shows it is the file judged, and the creation tried again.
Status lockByOwnFile(const std::string& path, long long deadline,
                     std::unique_ptr<FileLock>* lock) {
  const std::string holder =
      hostNamePart() + " " + std::to_string(::getpid()) + "\n";
  for (;;) {
    int fd =
        ::open(path.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW,
               kSharedFileMode);
    if (fd >= 0) {
      bool written = ::write(fd, holder.data(), holder.size()) ==
                     static_cast<ssize_t>(holder.size());
      if (::close(fd) == 0 && written) {
        *lock = std::make_unique<OwnFileLock>(path);
        return Status();
      }
      ::unlink(path.c_str());
      return failureStatus(errno ? errno : EIO, path);
    }
    if (errno != EEXIST) return failureStatus(errno, path);
    struct stat seen, now;
    if (ownFileIsStale(path, &seen) && ::lstat(path.c_str(), &now) == 0 &&
        now.st_ino == seen.st_ino && now.st_dev == seen.st_dev &&
        now.st_mtim.tv_sec == seen.st_mtim.tv_sec &&
        now.st_mtim.tv_nsec == seen.st_mtim.tv_nsec) {
      ::unlink(path.c_str());
      continue;
    }
    long long left = deadline - monotonicMs();
    if (left <= 0) return Status::Fail(fail::kDeviceTimeout);
    sleepThrough(std::min<long long>(left, kLockRetryMs));
  }
}

// The errors by which a file system says it has no flock().
bool noLocks(int err) {
  return err == ENOLCK || err == EOPNOTSUPP || err == ENOTSUP || err == EINVAL;
}

}  // namespace

Status PosixFileSystem::lock(const std::string& path, int timeoutMs,
                             std::unique_ptr<FileLock>* lock) {
  if (Status name = checkName(path); !name.ok()) return name;
  // A read of a folder kept from before the lock may miss what a node
  // wrote there before it let the lock go.
  folderNames_.forget();
  long long deadline = monotonicMs() + std::max(timeoutMs, 0);
  int fd = openLockFile(path);
  int lockFileError = fd < 0 ? errno : 0;
  bool flockRefused = false;
  if (fd >= 0) {
    int err = waitForLock(fd, deadline);
    if (err == 0 || err == ETIMEDOUT) return lockOutcome(fd, err, lock);
    lockFileError = err;  // a file system without locks
    flockRefused = noLocks(err);
    ::close(fd);
  }
  // The lock file cannot be used (a folder, unreadable, a link refused, no
  // locks on it): every node shares the folder, which serves instead.
  fd = ::open(folderOf(path).c_str(),
              O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    int err = waitForLock(fd, deadline);
    if (err == 0 || err == ETIMEDOUT) return lockOutcome(fd, err, lock);
    flockRefused = flockRefused || noLocks(err);
    ::close(fd);
  }
  if (flockRefused) {
    std::string target;
    if (resolveLinks(path, &target) == 0 &&
        lockByOwnFile(target + ".own", deadline, lock).ok())
      return Status();
  }
  return failureStatus(lockFileError, path);
}

Status PosixFileSystem::resolve(const std::string& path, std::string* target) {
  if (Status name = checkName(path); !name.ok()) return name;
  if (int err = resolveLinks(path, target)) return failureStatus(err, path);
  return Status();
}

Status PosixFileSystem::writeNewFile(const std::string& path,
                                     std::string_view contents) {
  if (Status name = checkName(path); !name.ok()) return name;
  std::string temp =
      folderOf(path) + "/." + path.substr(path.rfind('/') + 1) + ".XXXXXX";
  std::vector<char> buffer(temp.begin(), temp.end());
  buffer.push_back('\0');
  int fd = ::mkstemp(buffer.data());
  if (fd < 0) return failureStatus(errno, path);
  temp = buffer.data();
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  int err = ::fchmod(fd, kSharedFileMode & ~currentUmask()) == 0 ? 0 : errno;
  for (size_t done = 0; err == 0 && done < contents.size();) {
    ssize_t wrote = ::write(fd, contents.data() + done, contents.size() - done);
    if (wrote < 0 && errno != EINTR) err = errno;
    if (wrote > 0) done += static_cast<size_t>(wrote);
  }
  if (err == 0 && ::fsync(fd) != 0 && errno != EINVAL) err = errno;
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err == 0 && ::link(temp.c_str(), path.c_str()) != 0) {
    err = errno;
    struct stat st;
    // A file system without hard links (a FAT stick, some network shares).
    if ((err == EPERM || err == EOPNOTSUPP || err == ENOTSUP) &&
        ::lstat(path.c_str(), &st) != 0 && errno == ENOENT)
      err = ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
  }
  ::unlink(temp.c_str());
  if (err == EEXIST) return Status::Fail(fail::kFileAlreadyExists);
  if (err != 0) return failureStatus(err, path);
  syncFolder(folderOf(path));
  return Status();
}

Status PosixFileSystem::remove(const std::string& path) {
  if (Status name = checkName(path); !name.ok()) return name;
  if (::unlink(path.c_str()) != 0) return failureStatus(errno, path);
  return Status();
}

std::string PosixFileSystem::writerName() {
  return hostNamePart() + "." + std::to_string(::getpid());
}

}  // namespace callroll
