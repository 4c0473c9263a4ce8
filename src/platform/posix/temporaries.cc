// The stale temporary files beside a file, and the files a prefix names:
// both from one read of their folder where they share it (folder_names.h).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/posix/error.h"
#include "platform/posix/files.h"
#include "platform/posix/paths.h"
#include "platform/posix/safe_open.h"
#include "platform/posix/system.h"

namespace callroll {

namespace {

// Whether `digits` is the process id of a writer of this host that is gone.
bool writerGone(std::string_view digits) {
  if (digits.empty() || digits.size() > 9 ||
      !std::all_of(digits.begin(), digits.end(),
                   [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  long writer = 0;
  for (char c : digits) writer = writer * 10 + (c - '0');
  return writer != ::getpid() && processGone(writer);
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
  return writerGone(name.substr(0, dot));
}

// Whether `name` is that of writeNewFile's temporary file for a new file
// named `start`, the writer's name (this host's, '.', its process id) and
// more, whose writer is gone: ".", that name, "." and the six characters of
// mkstemp.
bool nameOfOrphan(std::string_view name, std::string_view start) {
  static const std::string host = hostNamePart() + ".";
  if (name.size() < start.size() + 8 || name.front() != '.' ||
      name[name.size() - 7] != '.' || !name.substr(1).starts_with(start))
    return false;
  name = name.substr(1 + start.size(), name.size() - 8 - start.size());
  if (!name.starts_with(host)) return false;
  name.remove_prefix(host.size());
  return writerGone(name.substr(0, name.find('.')));
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A new read of the folder tells most entries' kind; only where it does not,
// or the entry comes from an earlier read, is the entry looked at.
bool isRegularEntry(const std::string& path, unsigned char type, bool fresh) {
  if (fresh && type == DT_REG) return true;
  return (type == DT_REG || type == DT_UNKNOWN) && isRegularFile(path);
}

}  // namespace

Status PosixFileSystem::removeStaleTemporaries(const std::string& path) {
  if (Status name = checkName(path); !name.ok()) return name;
  std::string target;
  if (int err = resolveLinks(path, &target)) return failureStatus(err, path);
  const std::string folder = folderOf(target);
  const std::string prefix = temporaryPrefix(target);
  std::vector<std::string> stale;
  int err = folderNames_.forEach(
      folder, "stale " + prefix, [&](std::string_view name, unsigned char) {
        // Every temporary name starts with a dot; most names of a folder do
        // not.
        if (!name.empty() && name.front() == '.' &&
            nameOfStaleTemporary(name, prefix))
          stale.push_back(folder + "/" + std::string(name));
      });
  if (err != 0) return failureStatus(err, path);
  for (const std::string& file : stale)
    if (isRegularFile(file)) ::unlink(file.c_str());
  return Status();
}

namespace {

// A prefix of a path as a folder's read meets it: the folder ("dir" of
// "dir/start", as the temporaries' paths name it), the start of a name in
// it, and what goes before a name to make its path.
struct NamePrefix {
  explicit NamePrefix(const std::string& prefix)
      : folder(folderOf(prefix + "x")),
        start(prefix.substr(prefix.rfind('/') + 1)),
        before(prefix.substr(0, prefix.size() - start.size())) {}
  std::string folder;
  std::string start;
  std::string before;
};

}  // namespace

Status PosixFileSystem::findFiles(const std::string& prefix,
                                  std::vector<std::string>* paths) {
  if (Status name = checkName(prefix); !name.ok()) return name;
  const NamePrefix named(prefix);
  std::vector<std::pair<std::string, unsigned char>> found;
  bool fresh = false;
  int err = folderNames_.forEach(
      named.folder, "find " + named.start,
      [&](std::string_view name, unsigned char type) {
        if (name.starts_with(named.start))
          found.emplace_back(named.before + std::string(name), type);
      },
      &fresh);
  if (err != 0) return failureStatus(err, prefix);
  paths->clear();
  for (auto& [path, type] : found)
    if (isRegularEntry(path, type, fresh)) paths->push_back(std::move(path));
  return Status();
}

Status PosixFileSystem::findOrphanedNewFiles(const std::string& prefix,
                                             std::vector<std::string>* paths) {
  if (Status name = checkName(prefix); !name.ok()) return name;
  const NamePrefix named(prefix);
  std::vector<std::string> orphans;
  int err = folderNames_.forEach(
      named.folder, "orphans " + named.start,
      [&](std::string_view name, unsigned char type) {
        if ((type == DT_REG || type == DT_UNKNOWN) &&
            nameOfOrphan(name, named.start))
          orphans.push_back(named.before + std::string(name));
      });
  if (err != 0) return failureStatus(err, prefix);
  paths->clear();
  for (std::string& path : orphans) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Linked to its name already: the new file stands there whole.
    if (st.st_nlink > 1)
      ::unlink(path.c_str());
    else
      paths->push_back(std::move(path));
  }
  return Status();
}

}  // namespace callroll
