#include "platform/posix/error.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/paths.h"

namespace callroll {

namespace {

bool folderExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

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

}  // namespace callroll
