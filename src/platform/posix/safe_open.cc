#include "platform/posix/safe_open.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/posix/error.h"
#include "platform/posix/paths.h"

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

// Walks the path a component at a time, as the kernel does, so that the rule
// holds for a link planted as one of its folders as much as for the file's
// own name: a folder link in /tmp would otherwise lead the write anywhere.
int resolveLinks(const std::string& path, std::string* target) {
  struct stat found;
  return resolveLinks(path, target, &found);
}

int resolveLinks(const std::string& path, std::string* target,
                 struct stat* found) {
  // An empty path names nothing; *found is never left unset.
  *found = {};
  if (path.empty()) return ENOENT;
  // The components still to walk, the next one last.
  std::vector<std::string> rest;
  auto push = [&rest](const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
      size_t slash = text.find('/', start);
      if (slash == std::string::npos) slash = text.size();
      if (slash > start) parts.push_back(text.substr(start, slash - start));
      start = slash + 1;
    }
    rest.insert(rest.end(), parts.rbegin(), parts.rend());
  };
  push(path);
  // What is walked so far holds no link: "" is the working folder.
  std::string walked = !path.empty() && path.front() == '/' ? "/" : "";
  int links = 0;
  // The path whose lstat() *found holds; "" for none yet.
  std::string foundOf;
  while (!rest.empty()) {
    std::string part = std::move(rest.back());
    rest.pop_back();
    if (part == ".") continue;
    std::string next = walked.empty()         ? part
                       : walked.back() == '/' ? walked + part
                                              : walked + "/" + part;
    struct stat st;
    if (::lstat(next.c_str(), &st) != 0) {
      if (errno != ENOENT) return errno;
      // Nothing more to follow: the rest is named as it stands, and is
      // missing.
      walked = next;
      while (!rest.empty()) {
        walked += "/" + rest.back();
        rest.pop_back();
      }
      *found = {};
      foundOf = walked;
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      walked = next;
      *found = st;
      foundOf = walked;
      continue;
    }
    if (!mayFollow(next, st)) return EACCES;
    if (++links > kMaxLinks) return ELOOP;
    char buffer[PATH_MAX];
    ssize_t n = ::readlink(next.c_str(), buffer, sizeof buffer);
    if (n < 0) return errno;
    if (static_cast<size_t>(n) >= sizeof buffer) return ENAMETOOLONG;
    if (n == 0) return ENOENT;
    std::string link(buffer, static_cast<size_t>(n));
    // assign(1, '/') rather than = "/": g++ 12 at -O2 warns falsely about
    // an overlapping copy in the latter (-Wrestrict, GCC bug 105651).
    if (link.front() == '/') walked.assign(1, '/');
    push(link);
  }
  *target = walked.empty() ? path : walked;
  // Most often the last look was at the target itself; otherwise (the path
  // ended in "." or a link to a folder) it is looked at now.
  if (foundOf != *target) {
    if (::lstat(target->c_str(), found) != 0) {
      if (errno != ENOENT) return errno;
      *found = {};
    }
  }
  return 0;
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
