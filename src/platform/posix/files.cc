#include "platform/posix/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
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
  // The host's name does not change while a run lasts: asked once.
  static const std::string host = hostNamePart();
  return "." + nameOf(target).substr(0, kTempNameKeep) + "." + host + ".";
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
  // `opened` is the fstat() of the open.
  PosixInputFile(int fd, std::string path, const struct stat& opened)
      : fd_(fd),
        path_(std::move(path)),
        opened_(opened),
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
    return closeReporting(fd_, path_);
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
  bool readYet_ = false;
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
    if (condition_.any()) return true;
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
  ReplaceCondition condition_;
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

// Whether `name` is that of a temporary file of this host whose writer is
// gone: the prefix, the writer's process id, "." and the six characters of
// mkstemp.
bool nameOfStaleTemporary(std::string_view name, const std::string& prefix) {
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  size_t dot = name.find('.');
  if (dot == 0 || dot == std::string_view::npos || name.size() - dot != 7)
    return false;
  std::string_view digits = name.substr(0, dot);
  if (digits.size() > 9 ||
      !std::all_of(digits.begin(), digits.end(),
                   [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  pid_t writer = 0;
  for (char c : digits) writer = writer * 10 + (c - '0');
  if (writer == ::getpid()) return false;
  return ::kill(writer, 0) != 0 && errno == ESRCH;  // else still running
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The names that findFiles looks for in a folder, and the paths it gives
// them.
struct NamesWanted {
  std::string start;       // the start of the name
  std::string pathBefore;  // what stands before the name in a path found
  std::vector<std::string>* found = nullptr;
};

// Adds to *stale the paths in `folder` of this host's temporary files, for
// any of `prefixes`, whose writers are gone, and to *wanted->found (where
// `wanted` is given) the paths of the names it wants, whatever they name.
// Returns 0 or the errno of a folder that cannot be read.
int staleTemporariesIn(const std::string& folder,
                       const std::vector<std::string>& prefixes,
                       std::vector<std::string>* stale,
                       const NamesWanted* wanted = nullptr) {
  auto look = [&](std::string_view name) {
    if (wanted != nullptr && name.starts_with(wanted->start))
      wanted->found->push_back(wanted->pathBefore + std::string(name));
    // Every temporary name starts with a dot; most names of a folder do not.
    if (name.empty() || name.front() != '.') return;
    for (const std::string& prefix : prefixes) {
      if (nameOfStaleTemporary(name, prefix)) {
        stale->push_back(folder + "/" + std::string(name));
        return;
      }
    }
  };
#ifdef __linux__
  // The names straight from the kernel, a block at a time, with no look at
  // the folder beyond its open.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  alignas(8) char block[64 * 1024];
  for (;;) {
    ssize_t n = ::getdents64(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return err;
    }
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      auto* entry = reinterpret_cast<struct dirent64*>(block + at);
      look(entry->d_name);
      at += entry->d_reclen;
    }
  }
  ::close(fd);
#else
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return errno;
  while (struct dirent* entry = ::readdir(dir)) look(entry->d_name);
  ::closedir(dir);
#endif
  return 0;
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
  // O_NONBLOCK does nothing to the reads of a regular file: it stays.
  if (!S_ISREG(st.st_mode) &&
      waitFor(fd, POLLIN, kPeerWaitMs, nullptr) != WaitResult::kReady) {
    // A FIFO that no writer holds, or a device with nothing to read: a
    // file that cannot be opened, rather than a wait without end.
    ::close(fd);
    return Status::Fail(fail::kPathFileAccessError);
  }
  *file = std::make_unique<PosixInputFile>(fd, path, st);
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

  std::string tempPath = folderOf(target) + "/" + temporaryPrefix(target) +
                         std::to_string(::getpid()) + ".XXXXXX";
  std::vector<char> name(tempPath.begin(), tempPath.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return failureStatus(errno, target);
  tempPath = name.data();
  // Owner first: a change of owner clears the set-id bits that fchmod sets.
  if (exists) (void)!::fchown(fd, st.st_uid, st.st_gid);
  if (::fchmod(fd, mode) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(tempPath.c_str());
    return failureStatus(err, path);
  }
  ReplaceCondition condition = ReplaceCondition::of(conditional, expected);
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

Status PosixFileSystem::removeStaleTemporaries(const std::string& path) {
  return removeStaleTemporariesOfEach({path});
}

Status PosixFileSystem::removeStaleTemporariesOfEach(
    const std::vector<std::string>& paths) {
  return removeStaleTemporariesIn(paths, nullptr, nullptr, nullptr);
}

Status PosixFileSystem::removeStaleTemporariesAndFindFiles(
    const std::vector<std::string>& paths, const std::string& prefix,
    std::vector<std::string>* found, Status* foundStatus) {
  return removeStaleTemporariesIn(paths, &prefix, found, foundStatus);
}

Status PosixFileSystem::removeStaleTemporariesIn(
    const std::vector<std::string>& paths, const std::string* prefix,
    std::vector<std::string>* found, Status* foundStatus) {
  // The prefixes of the temporary names wanted, by folder, in the order the
  // folders first come, with the first path in each (which names a folder
  // that cannot be read, as a call for that path alone would).
  struct Folder {
    std::string folder;
    std::string firstPath;
    std::vector<std::string> prefixes;
  };
  std::vector<Folder> folders;
  Status first;
  auto fail = [&](const Status& status) {
    if (first.ok()) first = status;
  };
  for (const std::string& path : paths) {
    if (Status name = checkName(path); !name.ok()) {
      fail(name);
      continue;
    }
    std::string target;
    if (int err = resolveLinks(path, &target)) {
      fail(failureStatus(err, path));
      continue;
    }
    std::string folder = folderOf(target);
    auto at = std::find_if(folders.begin(), folders.end(),
                           [&](const Folder& f) { return f.folder == folder; });
    if (at == folders.end())
      at = folders.insert(folders.end(), Folder{folder, path, {}});
    at->prefixes.push_back(temporaryPrefix(target));
  }
  // The files that `prefix` wants are found in the read of their folder for
  // the temporaries, where it is one of them; else by a read of their own.
  NamesWanted wanted;
  const Folder* wantedIn = nullptr;
  std::vector<std::string> candidates;
  if (prefix != nullptr) {
    const size_t slash = prefix->rfind('/');
    wanted.start =
        slash == std::string::npos ? *prefix : prefix->substr(slash + 1);
    wanted.pathBefore =
        slash == std::string::npos ? "" : prefix->substr(0, slash + 1);
    wanted.found = &candidates;
    if (checkName(*prefix).ok() && slash != prefix->size() - 1) {
      const std::string folder = folderOf(*prefix);
      for (const Folder& each : folders)
        if (each.folder == folder) wantedIn = &each;
    }
  }
  Status wantedStatus;
  for (const Folder& each : folders) {
    std::vector<std::string> stale;
    const bool withWanted = &each == wantedIn;
    int err = staleTemporariesIn(each.folder, each.prefixes, &stale,
                                 withWanted ? &wanted : nullptr);
    if (err != 0) {
      fail(failureStatus(err, each.firstPath));
      if (withWanted) wantedStatus = failureStatus(err, *prefix);
      continue;
    }
    for (const std::string& file : stale)
      if (isRegularFile(file)) ::unlink(file.c_str());
  }
  if (prefix == nullptr) return first;
  if (wantedIn == nullptr) {
    *foundStatus = findFiles(*prefix, found);
    return first;
  }
  *foundStatus = wantedStatus;
  if (wantedStatus.ok()) {
    found->clear();
    for (std::string& path : candidates)
      if (isRegularFile(path)) found->push_back(std::move(path));
  }
  return first;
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
