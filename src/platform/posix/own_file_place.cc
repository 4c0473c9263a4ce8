#include "platform/posix/own_file_place.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/error.h"
#include "platform/posix/file_writes.h"
#include "platform/posix/files.h"
#include "platform/posix/paths.h"
#include "platform/posix/system.h"
#include "platform/posix/waits.h"

namespace callroll {

namespace {

// A user who could open the own file could hold the lock. Its holder reads
// it back whatever the umask (own_file_lock.h: one its owner may not read
// is no door's).
constexpr mode_t kOwnFileMode = 0660;

mode_t ownFileMode() { return (kOwnFileMode & ~currentUmask()) | S_IRUSR; }

// Whether `st` is of a regular file whose owner may read it.
bool ownerMayRead(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & S_IRUSR) != 0;
}

}  // namespace

Status PosixOwnFilePlace::writeTemporary(const std::string& path,
                                         std::string_view text,
                                         std::string* temp,
                                         FileIdentity* identity) {
  int fd = makeTemporary(path, temp);
  if (fd < 0) return failureStatus(errno, path);
  Status status = ::fchmod(fd, ownFileMode()) == 0 ? writeAll(fd, text, path)
                                                   : failureStatus(errno, path);
  if (::close(fd) != 0 && status.ok() && errno != EINTR)
    status = failureStatus(errno, path);
  // After the close: a network file system has then given the file the
  // server's time.
  struct stat st;
  if (status.ok() && ::lstat(temp->c_str(), &st) != 0)
    status = failureStatus(errno, path);
  if (!status.ok()) {
    ::unlink(temp->c_str());
    return status;
  }
  *identity = identityOf(st);
  return Status();
}

Status PosixOwnFilePlace::link(const std::string& from, const std::string& to) {
  int err = linkNew(from, to);
  if (err == 0) return Status();
  // An NFS server that made the link may answer a resent request with
  // EEXIST: the count of the temporary's names tells.
  struct stat st;
  if (::lstat(from.c_str(), &st) == 0 && st.st_nlink == 2) return Status();
  if (err == EEXIST) return Status::Fail(fail::kFileAlreadyExists);
  return failureStatus(err, to);
}

Status PosixOwnFilePlace::moveAside(const std::string& path,
                                    std::string* aside) {
  int fd = makeTemporary(path, aside);
  if (fd < 0) return failureStatus(errno, path);
  ::close(fd);
  if (::rename(path.c_str(), aside->c_str()) == 0) return Status();
  int err = errno;
  ::unlink(aside->c_str());
  return failureStatus(err, path);
}

Status PosixOwnFilePlace::look(const std::string& path, Look* look) {
  *look = Look();
  int fd = ::open(path.c_str(),
                  O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  struct stat st;
  if (fd < 0) {
    if (errno == ENOENT) {
      look->missing = true;
      return Status();
    }
    // Unreadable (another user's, a link): its identity alone.
    int err = errno;
    if (::lstat(path.c_str(), &st) == 0) {
      look->identity = identityOf(st);
      look->ownerMayRead = ownerMayRead(st);
    } else if (errno == ENOENT) {
      look->missing = true;
    } else {
      return failureStatus(err, path);
    }
    return Status();
  }
  Status status;
  if (::fstat(fd, &st) != 0) {
    status = failureStatus(errno, path);
  } else {
    look->identity = identityOf(st);
    look->ownerMayRead = ownerMayRead(st);
    char text[kOwnFileTextBytes];
    ssize_t got = S_ISREG(st.st_mode) ? ::read(fd, text, sizeof text) : -1;
    look->readable = got >= 0;
    if (got > 0) look->text.assign(text, static_cast<size_t>(got));
  }
  ::close(fd);
  return status;
}

Status PosixOwnFilePlace::remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return failureStatus(errno, path);
  return Status();
}

std::string PosixOwnFilePlace::hostName() { return hostNamePart(); }

long PosixOwnFilePlace::processId() { return static_cast<long>(::getpid()); }

bool PosixOwnFilePlace::processGone(long pid) {
  return callroll::processGone(pid);
}

long long PosixOwnFilePlace::elapsedMs() { return monotonicMs(); }

void PosixOwnFilePlace::sleep(long long ms) { sleepThrough(ms); }

}  // namespace callroll
