#include "platform/posix/files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/line_reader.h"
#include "platform/posix/error.h"
#include "platform/posix/safe_open.h"
#include "platform/posix/waits.h"
#include "platform/replace_condition.h"

namespace callroll {

namespace {

// The longest part of the target's name that goes into a temporary name, so
// that the temporary name stays within the file system's name limit.
constexpr size_t kTempNameKeep = 160;
// The longest part of the host name that goes into a temporary name.
constexpr size_t kHostNameKeep = 64;
// How long a FIFO or device being opened for reading may take to offer its
// first byte (or its end), and how long it may then send nothing.
constexpr int kPeerWaitMs = 1000;
constexpr int kReadStallMs = 10000;
// The sleep between two tries of a lock that is held elsewhere.
constexpr int kLockRetryMs = 5;

void closeQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

// close() whose EINTR is taken as done: on Linux the descriptor is gone then.
Status closeReporting(int fd, const std::string& path) {
  if (::close(fd) != 0 && errno != EINTR) return failureStatus(errno, path);
  return Status();
}

mode_t currentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

std::string nameOf(const std::string& path) {
  std::string::size_type end = path.find_last_not_of('/');
  if (end == std::string::npos) return path;
  std::string::size_type slash = path.rfind('/', end);
  return path.substr(slash == std::string::npos ? 0 : slash + 1,
                     slash == std::string::npos ? end + 1 : end - slash);
}

// The start of the names of this host's temporary files for `target`:
// "." name "." host "." then the writer's process id, "." and six random
// characters. The host keeps the writers of another machine sharing the
// folder apart, whose process ids say nothing here.
std::string temporaryPrefix(const std::string& target) {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  std::string name(host, ::strnlen(host, kHostNameKeep));
  std::replace(name.begin(), name.end(), '/', '_');
  return "." + nameOf(target).substr(0, kTempNameKeep) + "." + name + ".";
}

// How a file opened for writing in place is to be written.
enum class Writing {
  kPlain,    // a regular file, whose writes never stall
  kGuarded,  // a FIFO, terminal or other device, whose reader may stop
};

// openResolvedForWriting, with the way its writes must go. A regular file is
// made blocking again; anything else stays non-blocking, its description the
// door's own, so that writeGuarded can bound its writes.
int openForWriting(const std::string& target, int flags, Writing* writing) {
  int fd = openResolvedForWriting(target, flags);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  *writing = S_ISREG(st.st_mode) ? Writing::kPlain : Writing::kGuarded;
  if (*writing == Writing::kPlain) {
    int current = ::fcntl(fd, F_GETFL);
    if (current >= 0) ::fcntl(fd, F_SETFL, current & ~O_NONBLOCK);
  }
  return fd;
}

// Writes `bytes` to a target that may stall under the bound of the caller's
// line: one that takes nothing for kWriteStallMs, or that a termination
// signal finds waiting, fails as a device that timed out.
Status writeBounded(int fd, std::string_view bytes, const std::string& path) {
  int err = 0;
  switch (writeGuarded(fd, bytes, &err)) {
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

// Makes the rename durable; a folder that cannot be synced (some file
// systems refuse) changes nothing, the new file is in place either way.
void syncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

FileIdentity identityOf(const struct stat& st) {
  FileIdentity identity;
  identity.device = static_cast<std::uint64_t>(st.st_dev);
  identity.inode = static_cast<std::uint64_t>(st.st_ino);
  identity.size = static_cast<std::uint64_t>(st.st_size);
  identity.modifiedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  identity.modifiedNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  return identity;
}

class PosixInputFile : public InputFile {
 public:
  PosixInputFile(int fd, std::string path)
      : fd_(fd),
        path_(std::move(path)),
        reader_([this](char* into, size_t room) {
          return readSome(into, room);
        }) {}
  ~PosixInputFile() override { close(); }

  bool atEnd() override { return closed_ || reader_.atEnd(); }

  Status readLine(std::string* line) override {
    line->clear();
    if (closed_) return Status::Fail(fail::kBadFileNumber);
    return reader_.readLine(line, [this] { return failureStatus(error_, path_); });
  }

  Status identify(FileIdentity* identity) override {
    if (closed_) return Status::Fail(fail::kBadFileNumber);
    struct stat st;
    if (::fstat(fd_, &st) != 0) return failureStatus(errno, path_);
    if (!S_ISREG(st.st_mode)) return Status::Fail(fail::kBadFileMode);
    *identity = identityOf(st);
    return Status();
  }

  Status close() override {
    if (closed_) return Status();
    closed_ = true;
    reader_.release();
    return closeReporting(fd_, path_);
  }

 private:
  // Reads what comes into [into, into + room); 0 at the end of the file, -1
  // on an error (then error_ is set). A FIFO or device is read without
  // blocking: while it has nothing, the wait is bounded.
  ssize_t readSome(char* into, size_t room) {
    for (;;) {
      ssize_t n = ::read(fd_, into, room);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (waitFor(fd_, POLLIN, kReadStallMs, nullptr) == WaitResult::kReady)
          continue;
        error_ = ETIMEDOUT;
        return -1;
      }
      error_ = errno;
      return -1;
    }
  }

  int fd_;
  std::string path_;
  int error_ = 0;
  bool closed_ = false;
  LineReader reader_;
};

// One writer for the three ways a file is written: through a temporary file
// that replaces the target on close (tempPath_ set), or straight into the
// file (an append, or a target that is no regular file).
class PosixOutputFile : public OutputFile {
 public:
  PosixOutputFile(int fd, std::string path, Writing writing)
      : fd_(fd), path_(std::move(path)), writing_(writing) {}
  PosixOutputFile(int fd, std::string path, std::string tempPath,
                  std::string finalPath, ReplaceCondition condition)
      : fd_(fd),
        path_(std::move(path)),
        tempPath_(std::move(tempPath)),
        finalPath_(std::move(finalPath)),
        condition_(condition) {}
  ~PosixOutputFile() override { abandon(); }

  Status write(std::string_view bytes) override {
    if (done_) return Status::Fail(fail::kBadFileNumber);
    if (writing_ == Writing::kGuarded) return writeBounded(fd_, bytes, path_);
    return writeAll(fd_, bytes, path_);
  }

  Status close() override {
    if (done_) return Status();
    done_ = true;
    if (tempPath_.empty()) return closeReporting(fd_, path_);
    // The new contents must be on disk before the rename makes them the
    // file, or a crash could leave an empty file under the old name.
    if (::fsync(fd_) != 0 && errno != EINVAL) return giveUp(errno);
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return giveUp(errno);
    if (!targetAsExpected()) {
      ::unlink(tempPath_.c_str());
      return Status::Fail(fail::kFileAlreadyExists);
    }
    if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0)
      return giveUp(errno);
    syncFolder(folderOf(finalPath_));
    return Status();
  }

  void abandon() override {
    if (done_) return;
    done_ = true;
    closeQuietly(fd_);
    fd_ = -1;
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  }

 private:
  // Whether the target is still what the condition asks for. The test and
  // the rename are two steps; writers that share a lock make them one.
  bool targetAsExpected() const {
    if (condition_.any()) return true;
    struct stat st;
    if (::stat(finalPath_.c_str(), &st) != 0)
      return condition_.metBy(errno == ENOENT, nullptr);
    FileIdentity now = identityOf(st);
    return condition_.metBy(false, &now);
  }

  Status giveUp(int err) {
    closeQuietly(fd_);
    fd_ = -1;
    ::unlink(tempPath_.c_str());
    return failureStatus(err, path_);
  }

  int fd_;
  std::string path_;
  std::string tempPath_;
  std::string finalPath_;
  ReplaceCondition condition_;
  Writing writing_ = Writing::kPlain;
  bool done_ = false;
};

class PosixFileLock : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  // Closing the only descriptor of the open file description releases the
  // lock.
  ~PosixFileLock() override { ::close(fd_); }

 private:
  int fd_;
};

// Opens a target that is no regular file (a device, a FIFO) for writing in
// place; replacing it by a rename would put a file where the device was.
Status openInPlace(const std::string& path, const std::string& target,
                   std::unique_ptr<OutputFile>* file) {
  Writing writing;
  int fd = openForWriting(target, O_WRONLY | O_TRUNC, &writing);
  if (fd < 0) return failureStatus(errno, path);
  *file = std::make_unique<PosixOutputFile>(fd, path, writing);
  return Status();
}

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
  int fd = ::open(target.c_str(), O_RDWR | O_CREAT | kFlags, 0666);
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
// when taken, ETIMEDOUT when held elsewhere until the deadline or when a
// termination signal ends the wait, or the errno of a lock that cannot be
// taken on this file at all.
int waitForLock(int fd, long long deadline) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    long long left = deadline - monotonicMs();
    if (left <= 0) return ETIMEDOUT;
    if (waitFor(-1, 0, static_cast<int>(std::min<long long>(left, kLockRetryMs)),
                nullptr) == WaitResult::kTerminated)
      return ETIMEDOUT;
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

// A NUL would cut the name short at the system call, which would then work
// on another file than the one named.
Status checkName(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    return Status::Fail(fail::kBadFileName);
  }
  return Status();
}

}  // namespace

Status PosixFileSystem::openRead(const std::string& path,
                                 std::unique_ptr<InputFile>* file) {
  if (Status name = checkName(path); !name.ok()) return name;
  // Not blocking on a FIFO without a writer, nor on a device.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return failureStatus(errno, path);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return failureStatus(err, path);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return failureStatus(EISDIR, path);
  }
  if (S_ISREG(st.st_mode)) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  } else if (waitFor(fd, POLLIN, kPeerWaitMs, nullptr) != WaitResult::kReady) {
    // A FIFO that no writer holds, or a device with nothing to read: a
    // file that cannot be opened, rather than a wait without end.
    ::close(fd);
    return Status::Fail(fail::kPathFileAccessError);
  }
  *file = std::make_unique<PosixInputFile>(fd, path);
  return Status();
}

Status PosixFileSystem::openWrite(const std::string& path,
                                  std::unique_ptr<OutputFile>* file) {
  return openReplacement(path, nullptr, false, file);
}

Status PosixFileSystem::openWriteIfUnchanged(
    const std::string& path, const FileIdentity* expected,
    std::unique_ptr<OutputFile>* file) {
  return openReplacement(path, expected, true, file);
}

Status PosixFileSystem::openReplacement(const std::string& path,
                                        const FileIdentity* expected,
                                        bool conditional,
                                        std::unique_ptr<OutputFile>* file) {
  if (Status name = checkName(path); !name.ok()) return name;
  if (path.empty()) return failureStatus(ENOENT, path);
  if (path.back() == '/') return failureStatus(EISDIR, path);
  std::string target;
  if (int err = resolveLinks(path, &target)) return failureStatus(err, path);

  mode_t mode = 0666 & ~currentUmask();
  bool exists = false;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return failureStatus(EISDIR, path);
    if (S_ISBLK(st.st_mode)) return failureStatus(EACCES, path);
    if (!S_ISREG(st.st_mode)) return openInPlace(path, target, file);
    // The rename would replace a file that the process may not write; the
    // write must be refused as an open in place would be.
    // Not blocking nor following a link, should the target change between.
    int probe = ::open(target.c_str(),
                       O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (probe < 0) return failureStatus(errno, path);
    ::close(probe);
    exists = true;
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return failureStatus(errno, path);
  }

  std::string tempPath = folderOf(target) + "/" + temporaryPrefix(target) +
                         std::to_string(::getpid()) + ".XXXXXX";
  std::vector<char> name(tempPath.begin(), tempPath.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return failureStatus(errno, target);
  tempPath = name.data();
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // Owner first: a change of owner clears the set-id bits that fchmod sets.
  if (exists) (void)!::fchown(fd, st.st_uid, st.st_gid);
  if (::fchmod(fd, mode) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(tempPath.c_str());
    return failureStatus(err, path);
  }
  ReplaceCondition condition = ReplaceCondition::of(conditional, expected);
  *file = std::make_unique<PosixOutputFile>(fd, path, tempPath, target,
                                            condition);
  return Status();
}

Status PosixFileSystem::openAppend(const std::string& path,
                                   std::unique_ptr<OutputFile>* file) {
  if (Status name = checkName(path); !name.ok()) return name;
  std::string target;
  if (int err = resolveLinks(path, &target)) return failureStatus(err, path);
  Writing writing;
  int fd = openForWriting(target, O_WRONLY | O_APPEND | O_CREAT, &writing);
  if (fd < 0) return failureStatus(errno, path);
  *file = std::make_unique<PosixOutputFile>(fd, path, writing);
  return Status();
}

Status PosixFileSystem::identify(const std::string& path,
                                 FileIdentity* identity) {
  if (Status name = checkName(path); !name.ok()) return name;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return failureStatus(errno, path);
  if (!S_ISREG(st.st_mode)) return Status::Fail(fail::kBadFileMode);
  *identity = identityOf(st);
  return Status();
}

Status PosixFileSystem::lock(const std::string& path, int timeoutMs,
                             std::unique_ptr<FileLock>* lock) {
  if (Status name = checkName(path); !name.ok()) return name;
  long long deadline = monotonicMs() + std::max(timeoutMs, 0);
  int fd = openLockFile(path);
  int lockFileError = fd < 0 ? errno : 0;
  if (fd >= 0) {
    int err = waitForLock(fd, deadline);
    if (err == 0 || err == ETIMEDOUT) return lockOutcome(fd, err, lock);
    lockFileError = err;  // a file system without locks
    ::close(fd);
  }
  // The lock file cannot be used (a folder, unreadable, a link refused, no
  // locks on it): every node shares the folder, which serves instead.
  fd = ::open(folderOf(path).c_str(),
              O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    int err = waitForLock(fd, deadline);
    if (err == 0 || err == ETIMEDOUT) return lockOutcome(fd, err, lock);
    ::close(fd);
  }
  return failureStatus(lockFileError, path);
}

Status PosixFileSystem::removeStaleTemporaries(const std::string& path) {
  if (Status name = checkName(path); !name.ok()) return name;
  std::string target;
  if (int err = resolveLinks(path, &target)) return failureStatus(err, path);
  std::string folder = folderOf(target);
  std::string prefix = temporaryPrefix(target);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return failureStatus(errno, path);
  std::vector<std::string> stale;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!name.starts_with(prefix)) continue;
    name.remove_prefix(prefix.size());
    // The process id, "." and the six characters of mkstemp.
    size_t dot = name.find('.');
    if (dot == 0 || dot == std::string_view::npos || name.size() - dot != 7)
      continue;
    std::string_view digits = name.substr(0, dot);
    if (!std::all_of(digits.begin(), digits.end(),
                     [](char c) { return c >= '0' && c <= '9'; }) ||
        digits.size() > 9)
      continue;
    pid_t writer = static_cast<pid_t>(std::stol(std::string(digits)));
    if (writer == ::getpid()) continue;
    if (::kill(writer, 0) == 0 || errno != ESRCH) continue;  // still running
    stale.push_back(folder + "/" + entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& file : stale) {
    struct stat st;
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      ::unlink(file.c_str());
  }
  return Status();
}

Status PosixFileSystem::currentFolder(std::string* folder) {
  std::vector<char> buffer(PATH_MAX + 1);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      *folder = buffer.data();
      return Status();
    }
    if (errno != ERANGE || buffer.size() > (1u << 20))
      return failureStatus(errno, ".");
    buffer.resize(buffer.size() * 2);
  }
}

Status PosixFileSystem::changeFolder(const std::string& folder) {
  if (Status name = checkName(folder); !name.ok()) return name;
  if (folder.empty()) return Status::Fail(fail::kBadFileName);
  if (::chdir(folder.c_str()) == 0) return Status();
  // The folder itself is what is missing or no folder, whatever its parent.
  if (errno == ENOENT) return Status::Fail(fail::kPathNotFound);
  if (errno == ENOTDIR) return Status::Fail(fail::kPathFileAccessError);
  return failureStatus(errno, folder);
}

}  // namespace callroll
