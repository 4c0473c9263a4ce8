// The files that the nodes of a board share beside their bulletins: the lock
// and the files written whole under a name of their own.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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

// The sleeps between two tries of a lock held elsewhere, where no blocking
// wait can be had.
constexpr long long kLockFirstRetryMs = 5;
constexpr long long kLockLastRetryMs = 500;
// Lock and shared files give others no access: a user who could open one
// could hold its lock.
constexpr mode_t kSharedFileMode = 0660;

class PosixFileLock : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  // Closing the only descriptor of the open file description releases the
  // lock.
  ~PosixFileLock() override { ::close(fd_); }

 private:
  int fd_;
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

#ifdef __linux__
// The end of a blocking flock() at the deadline: a timer of this thread's
// own (so that in a program of several threads it is this one's flock that
// ends) raises a signal whose handler does not restart the flock, which
// then fails with EINTR. The termination signals' handlers restart it, so
// they do not end the wait. Once past the deadline the timer fires again
// every kRepeatMs, in case its first signal came just before the flock
// began. A real-time signal: SIGALRM may be a board's alarm on the door.
class LockDeadline {
 public:
  explicit LockDeadline(long long leftMs) {
    struct sigaction action = {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGRTMIN, &action, &previous_) != 0) return;
    struct sigevent event = {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGRTMIN;
#ifdef sigev_notify_thread_id
    event.sigev_notify_thread_id = ::gettid();
#else
    event._sigev_un._tid = ::gettid();
#endif
    timerMade_ = ::timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
    struct itimerspec when = {{0, kRepeatMs * 1000000},
                              {static_cast<time_t>(leftMs / 1000),
                               static_cast<long>(leftMs % 1000) * 1000000}};
    armed_ = timerMade_ && ::timer_settime(timer_, 0, &when, nullptr) == 0;
    if (!timerMade_) ::sigaction(SIGRTMIN, &previous_, nullptr);
  }
  // A signal already on its way when the timer goes is taken by the handler
  // at the return of timer_delete, before the old action is put back.
  ~LockDeadline() {
    if (!timerMade_) return;
    ::timer_delete(timer_);
    ::sigaction(SIGRTMIN, &previous_, nullptr);
  }
  bool armed() const { return armed_; }

 private:
  static constexpr long kRepeatMs = 100;
  struct sigaction previous_ = {};
  timer_t timer_ = {};
  bool timerMade_ = false;
  bool armed_ = false;
};
#endif

// Takes the lock on `fd` by the deadline, sleeping in the kernel until it is
// free. Returns 0 when taken, ETIMEDOUT when held elsewhere until the
// deadline, or the errno of a lock that cannot be taken on this file at all.
int waitForLock(int fd, long long deadline) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EINTR) break;
  }
  if (errno != EWOULDBLOCK) return errno;
  long long left = deadline - monotonicMs();
  if (left <= 0) return ETIMEDOUT;
#ifdef __linux__
  LockDeadline alarm(left);
  if (alarm.armed()) {
    for (;;) {
      if (::flock(fd, LOCK_EX) == 0) return 0;
      if (errno != EINTR) return errno;
      if (monotonicMs() >= deadline) return ETIMEDOUT;
    }
  }
#endif
  for (long long retryMs = kLockFirstRetryMs;;) {
    sleepThrough(std::min(left, retryMs));
    retryMs = std::min(retryMs * 2, kLockLastRetryMs);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return errno;
    left = deadline - monotonicMs();
    if (left <= 0) return ETIMEDOUT;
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

// The errors by which a file system says it has no flock().
bool noLocks(int err) {
  return err == ENOLCK || err == EOPNOTSUPP || err == ENOTSUP || err == EINVAL;
}

}  // namespace

Status PosixFileSystem::lock(const std::string& path, int timeoutMs,
                             std::unique_ptr<FileLock>* lock,
                             std::string* leftOver) {
  if (leftOver) leftOver->clear();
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
  std::string target;
  if (!flockRefused || resolveLinks(path, &target) != 0)
    return failureStatus(lockFileError, path);
  const std::string own = target + ".own";
  Status owned = lockByOwnFile(ownFiles_, own, deadline, lock, leftOver);
  // What a killed run left beside the own file; the bulletins' sweep that
  // follows under the lock shares this read of the folder.
  if (owned.ok()) removeStaleTemporaries(own);
  return owned;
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
  if (err == 0) err = linkNew(temp, path);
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

Status PosixFileSystem::rename(const std::string& from, const std::string& to) {
  if (Status name = checkName(from); !name.ok()) return name;
  if (Status name = checkName(to); !name.ok()) return name;
  bool renamed = false;
  int err = linkNew(from, to, &renamed);
  if (err == EEXIST && !renamed) return Status::Fail(fail::kFileAlreadyExists);
  if (err != 0) return failureStatus(err, from);
  if (!renamed) ::unlink(from.c_str());
  return Status();
}

std::string PosixFileSystem::writerName() {
  return hostNamePart() + "." + std::to_string(::getpid());
}

}  // namespace callroll
