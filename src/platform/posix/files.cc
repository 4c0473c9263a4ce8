#include "platform/posix/files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/posix/deferred_closes.h"
#include "platform/posix/error.h"
#include "platform/posix/file_writes.h"
#include "platform/posix/paths.h"
#include "platform/posix/safe_open.h"
#include "platform/posix/waits.h"
#include "platform/text_line_reader.h"

namespace callroll {

namespace {

// How long a FIFO or device being opened for reading may take to offer its
// first byte (or its end), and how long it may then send nothing.
constexpr int kPeerWaitMs = 1000;
constexpr int kReadStallMs = 10000;

void closeQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

// close() whose EINTR is taken as done: on Linux the descriptor is gone then.
Status closeReporting(int fd, const std::string& path) {
  if (::close(fd) != 0 && errno != EINTR) return failureStatus(errno, path);
  return Status();
}

// How much of a temporary file is written before the disk is set to work
// on it (PosixOutputFile::startWriteBack).
constexpr size_t kWriteBackBytes = 1024 * 1024;

// How a file opened for writing in place is to be written.
enum class Writing {
  kPlain,    // a regular file, whose writes never stall
  kGuarded,  // a FIFO, terminal or other device, whose reader may stop
};

// openResolvedForWriting, with the way its writes must go. Anything but a
// regular file stays non-blocking, its description the door's own, so that
// writeGuarded can bound its writes; on a regular file O_NONBLOCK does
// nothing and stays too.
int openForWriting(const std::string& target, const struct stat& known,
                   int flags, Writing* writing) {
  struct stat st;
  int fd = openResolvedForWriting(target, flags, 0666, &known, &st);
  if (fd < 0) return -1;
  *writing = S_ISREG(st.st_mode) ? Writing::kPlain : Writing::kGuarded;
  return fd;
}

class PosixInputFile : public InputFile {
 public:
  // `opened` is the fstat() of the open. With `closes` the close is put
  // off to that batch.
  PosixInputFile(int fd, std::string path, const struct stat& opened,
                 DeferredCloses* closes = nullptr)
      : fd_(fd),
        path_(std::move(path)),
        opened_(opened),
        closes_(closes),
        reader_(
            [this](char* into, size_t room) { return readSome(into, room); }) {}
  ~PosixInputFile() override { close(); }

  bool atEnd() override { return closed_ || reader_.atEnd(); }

  Status readLine(std::string* line) override {
    line->clear();
    if (closed_) return Status::Fail(fail::kBadFileNumber);
    return reader_.readLine(line,
                            [this] { return failureStatus(error_, path_); });
  }

  Status readLineView(std::string_view* line, std::string* scratch) override {
    *line = {};
    if (closed_) return Status::Fail(fail::kBadFileNumber);
    return reader_.readLine(line, scratch,
                            [this] { return failureStatus(error_, path_); });
  }

  Status identify(FileIdentity* identity) override {
    if (closed_) return Status::Fail(fail::kBadFileNumber);
    // Before the first read the open's own look serves: a change since then
    // is a change after the identity, which the identity's user then sees.
    struct stat st = opened_;
    if (readYet_ && ::fstat(fd_, &st) != 0) return failureStatus(errno, path_);
    if (!S_ISREG(st.st_mode)) return Status::Fail(fail::kBadFileMode);
    *identity = identityOf(st);
    return Status();
  }

  Status close() override {
    if (closed_) return Status();
    closed_ = true;
    reader_.release();
    if (closes_ == nullptr) return closeReporting(fd_, path_);
    closes_->add(fd_);
    return Status();
  }

 private:
  // Reads what comes into [into, into + room); 0 at the end of the file, -1
  // on an error (then error_ is set). A FIFO or device is read without
  // blocking: while it has nothing, the wait is bounded.
  ssize_t readSome(char* into, size_t room) {
    readYet_ = true;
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
  struct stat opened_;
  DeferredCloses* closes_;
  bool readYet_ = false;
  int error_ = 0;
  bool closed_ = false;
  TextLineReader reader_;
};

// One writer for the three ways a file is written: through a temporary file
// that replaces the target on close (tempPath_ set), or straight into the
// file (an append, or a target that is no regular file).
class PosixOutputFile : public OutputFile {
 public:
  PosixOutputFile(int fd, std::string path, Writing writing)
      : fd_(fd), path_(std::move(path)), writing_(writing) {}
  PosixOutputFile(int fd, std::string path, std::string tempPath,
                  std::string finalPath, WriteCondition condition)
      : fd_(fd),
        path_(std::move(path)),
        tempPath_(std::move(tempPath)),
        finalPath_(std::move(finalPath)),
        condition_(condition) {}
  ~PosixOutputFile() override { abandon(); }

  Status write(std::string_view bytes) override {
    if (done_) return Status::Fail(fail::kBadFileNumber);
    if (writing_ == Writing::kGuarded) return writeBounded(fd_, bytes, path_);
    Status status = writeAll(fd_, bytes, path_);
    if (status.ok() && !tempPath_.empty()) startWriteBack(bytes.size());
    onDisk_ = false;
    return status;
  }

  Status sync() override {
    if (done_) return given_;
    if (tempPath_.empty() || ::fsync(fd_) == 0 || errno == EINVAL) {
      onDisk_ = true;
      return Status();
    }
    done_ = true;
    given_ = giveUp(errno);
    return given_;
  }

  Status close() override {
    if (done_) return given_;
    done_ = true;
    if (tempPath_.empty()) return closeReporting(fd_, path_);
    // The new contents must be on disk before the rename makes them the
    // file, or a crash could leave an empty file under the old name.
    if (!onDisk_ && ::fsync(fd_) != 0 && errno != EINVAL) return giveUp(errno);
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
    if (condition_.isAnything()) return true;
    struct stat st;
    if (::stat(finalPath_.c_str(), &st) != 0)
      return condition_.metBy(errno == ENOENT, nullptr);
    FileIdentity now = identityOf(st);
    return condition_.metBy(false, &now);
  }

  // A temporary file is synced at its close: the disk is set to work on
  // each megabyte as soon as it is written, while the rest is made, so that
  // the sync at the close waits only for the last of it. The sync alone
  // makes the file durable; this only starts it sooner.
  void startWriteBack(size_t written) {
#ifdef __linux__
    unsynced_ += written;
    if (unsynced_ < kWriteBackBytes) return;
    (void)::sync_file_range(fd_, static_cast<off_t>(synced_),
                            static_cast<off_t>(unsynced_),
                            SYNC_FILE_RANGE_WRITE);
    synced_ += unsynced_;
    unsynced_ = 0;
#else
    (void)written;
#endif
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
  WriteCondition condition_;
  Writing writing_ = Writing::kPlain;
  bool done_ = false;
  bool onDisk_ = false;  // synced, and nothing written since
  Status given_;         // why sync gave the file up
  size_t synced_ = 0;    // bytes handed to startWriteBack's disk work
  size_t unsynced_ = 0;  // bytes written since
};

// Opens a target that is no regular file (a device, a FIFO) for writing in
// place; replacing it by a rename would put a file where the device was.
Status openInPlace(const std::string& path, const std::string& target,
                   const struct stat& known,
                   std::unique_ptr<OutputFile>* file) {
  Writing writing;
  int fd = openForWriting(target, known, O_WRONLY | O_TRUNC, &writing);
  if (fd < 0) return failureStatus(errno, path);
  *file = std::make_unique<PosixOutputFile>(fd, path, writing);
  return Status();
}

}  // namespace

FileIdentity identityOf(const struct stat& st) {
  FileIdentity identity;
  identity.device = static_cast<std::uint64_t>(st.st_dev);
  identity.inode = static_cast<std::uint64_t>(st.st_ino);
  identity.size = static_cast<std::uint64_t>(st.st_size);
  identity.modifiedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  identity.modifiedNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  return identity;
}

namespace {

// The open of openRead: *fd and *st, the fstat() of the open, when it
// succeeds. With `closes`, running out of descriptors first closes those
// put off there, and the open is tried again.
Status openForReading(const std::string& path, DeferredCloses* closes, int* fd,
                      struct stat* st) {
  if (Status name = checkName(path); !name.ok()) return name;
  // Not blocking on a FIFO without a writer, nor on a device.
  constexpr int kFlags = O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  *fd = ::open(path.c_str(), kFlags);
  if (*fd < 0 && (errno == EMFILE || errno == ENFILE) && closes != nullptr &&
      !closes->empty()) {
    closes->closeAll();
    *fd = ::open(path.c_str(), kFlags);
  }
  if (*fd < 0) return failureStatus(errno, path);
  if (::fstat(*fd, st) != 0) {
    int err = errno;
    ::close(*fd);
    return failureStatus(err, path);
  }
  if (S_ISDIR(st->st_mode)) {
    ::close(*fd);
    return failureStatus(EISDIR, path);
  }
  // O_NONBLOCK does nothing to the reads of a regular file: it stays.
  if (!S_ISREG(st->st_mode) &&
      waitFor(*fd, POLLIN, kPeerWaitMs, nullptr) != WaitResult::kReady) {
    // A FIFO that no writer holds, or a device with nothing to read: a
    // file that cannot be opened, rather than a wait without end.
    ::close(*fd);
    return Status::Fail(fail::kPathFileAccessError);
  }
  return Status();
}

}  // namespace

Status PosixFileSystem::openRead(const std::string& path,
                                 std::unique_ptr<InputFile>* file) {
  int fd;
  struct stat st;
  Status opened = openForReading(path, nullptr, &fd, &st);
  if (opened.ok()) *file = std::make_unique<PosixInputFile>(fd, path, st);
  return opened;
}

void PosixFileSystem::readEach(const std::vector<std::string>& paths,
                               const EachOpened& each) {
  DeferredCloses closes;
  for (std::size_t index = 0; index < paths.size(); ++index) {
    int fd;
    struct stat st;
    const Status opened = openForReading(paths[index], &closes, &fd, &st);
    if (!opened.ok()) {
      each(index, opened, nullptr);
      continue;
    }
    PosixInputFile file(fd, paths[index], st, &closes);
    each(index, opened, &file);
  }
}

Status PosixFileSystem::openWrite(const std::string& path,
                                  const WriteCondition& condition,
                                  std::unique_ptr<OutputFile>* file) {
  if (Status name = checkName(path); !name.ok()) return name;
  if (path.empty()) return failureStatus(ENOENT, path);
  if (path.back() == '/') return failureStatus(EISDIR, path);
  std::string target;
  // The look of the link rule is the stat() of the target as well.
  struct stat st;
  if (int err = resolveLinks(path, &target, &st))
    return failureStatus(err, path);

  const bool exists = st.st_mode != 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) return failureStatus(EISDIR, path);
    if (S_ISBLK(st.st_mode)) return failureStatus(EACCES, path);
    if (!S_ISREG(st.st_mode)) return openInPlace(path, target, st, file);
    // The rename would replace a file that the process may not write; the
    // write must be refused as an open in place would be: the test of an
    // open for writing (the effective ids, ACLs, a read-only file system),
    // without opening, never following a link put there since.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK,
                    AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
      return failureStatus(errno, path);
  }
  // Only a new file needs the umask.
  const mode_t mode = exists ? st.st_mode & 07777 : 0666 & ~currentUmask();

  std::string tempPath;
  int fd = makeTemporary(target, &tempPath);
  if (fd < 0) return failureStatus(errno, target);
  // Owner first: a change of owner clears the set-id bits that fchmod sets.
  if (exists) (void)!::fchown(fd, st.st_uid, st.st_gid);
  if (::fchmod(fd, mode) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(tempPath.c_str());
    return failureStatus(err, path);
  }
  *file =
      std::make_unique<PosixOutputFile>(fd, path, tempPath, target, condition);
  return Status();
}

Status PosixFileSystem::openAppend(const std::string& path,
                                   std::unique_ptr<OutputFile>* file) {
  if (Status name = checkName(path); !name.ok()) return name;
  std::string target;
  struct stat known;
  if (int err = resolveLinks(path, &target, &known))
    return failureStatus(err, path);
  Writing writing;
  int fd =
      openForWriting(target, known, O_WRONLY | O_APPEND | O_CREAT, &writing);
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
