/*
 * Lists a folder's entries through a callback and replays the last stored listing while callers
 * bring questions it has not yet answered. A repeated question or another folder drops that
 * listing before a new read, so one at most is held. Names reach the callback while the read is
 * still running, so a read that fails midway may already have reported some.
 */
#include "platform/posix/folder_names.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace callroll {

namespace {

// Calls look(name, type) for every entry in `folder`. Returns 0 or the errno
// of a folder that cannot be read.
int readNames(const std::string& folder, const FolderNames::Look& look) {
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
      // close() may overwrite errno, so the code of the failed read is saved first.
      int err = errno;
      ::close(fd);
      return err;
    }
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      auto* entry = reinterpret_cast<struct dirent64*>(block + at);
      look(entry->d_name, entry->d_type);
      at += entry->d_reclen;
    }
  }
  ::close(fd);
#else
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return errno;
  while (struct dirent* entry = ::readdir(dir))
    look(entry->d_name, entry->d_type);
  ::closedir(dir);
#endif
  return 0;
}

}  // namespace

int FolderNames::forEach(const std::string& folder, const std::string& question,
                         const Look& look, bool* fresh) {
  bool ignored;
  if (fresh == nullptr) fresh = &ignored;
  *fresh = false;
  if (kept_ && folder == folder_ &&
      std::find(answered_.begin(), answered_.end(), question) ==
          answered_.end()) {
    answered_.push_back(question);
    for (const auto& [name, type] : names_) look(name, type);
    return 0;
  }
  forget();
  *fresh = true;
  std::vector<std::pair<std::string, unsigned char>> names;
  size_t bytes = 0;
  bool keep = true;
  int err = readNames(folder, [&](std::string_view name, unsigned char type) {
    look(name, type);
    if (!keep) return;
    bytes += name.size();
    // Past the limit only the storing stops; look still gets the later names. With 1,048,570 bytes
    // counted, a 10-byte name makes 1,048,580, over 1,048,576, and the whole copy goes, since a
    // partial one would hide entries from later questions.
    if (bytes > kMaxKeptNameBytes) {
      keep = false;
      names.clear();
      names.shrink_to_fit();
      return;
    }
    names.emplace_back(name, type);
  });
  if (err != 0 || !keep) return err;
  kept_ = true;
  folder_ = folder;
  names_ = std::move(names);
  answered_.push_back(question);
  return 0;
}

void FolderNames::forget() {
  kept_ = false;
  folder_.clear();
  names_.clear();
  answered_.clear();
}

}  // namespace callroll
