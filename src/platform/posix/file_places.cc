// Where two paths lead, for PosixFileSystem::namesSameFile, and whether a
// folder takes new files, for PosixFileSystem::canCreateIn.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/error.h"
#include "platform/posix/files.h"
#include "platform/posix/paths.h"
#include "platform/posix/safe_open.h"

namespace callroll {

namespace {

// The place `path` names, as an absolute path with its folder's links
// followed, for a file that need not exist; empty when it cannot be told.
std::string placeOf(const std::string& path) {
  std::string target;
  if (resolveLinks(path, &target) != 0) return "";
  std::string folder = folderOf(target);
  std::string name = target.substr(target.find_last_of('/') + 1);
  char resolved[PATH_MAX];
  if (::realpath(folder.c_str(), resolved) == nullptr) return "";
  return std::string(resolved) + "/" + name;
}

}  // namespace

bool PosixFileSystem::namesSameFile(const std::string& a,
                                    const std::string& b) {
  if (a.empty() || b.empty() || a.find('\0') != std::string::npos ||
      b.find('\0') != std::string::npos)
    return false;
  struct stat sa, sb;
  bool aThere = ::stat(a.c_str(), &sa) == 0;
  bool bThere = ::stat(b.c_str(), &sb) == 0;
  if (aThere && bThere) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  // A file that is there and one that is not are never one file.
  if (aThere || bThere) return false;
  std::string placeA = placeOf(a);
  return !placeA.empty() && placeA == placeOf(b);
}

// The effective user's rights, as the open of a new file would meet them:
// writing and searching the folder.
Status PosixFileSystem::canCreateIn(const std::string& path) {
  if (Status name = checkName(path); !name.ok()) return name;
  const std::string folder = folderOf(path);
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0)
    return Status::Fail(errno == ENOENT || errno == ENOTDIR
                            ? fail::kPathNotFound
                            : failureCode(errno, folder));
  if (!S_ISDIR(st.st_mode)) return Status::Fail(fail::kPathFileAccessError);
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return failureStatus(errno, folder);
  return Status();
}

}  // namespace callroll
