// The stale temporary files beside a file, and the files a prefix names:
// both from one read of their folder where they share it (folder_names.h).
#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/posix/error.h"
#include "platform/posix/files.h"
#include "platform/posix/paths.h"
#include "platform/posix/safe_open.h"

namespace callroll {

namespace {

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

}  // namespace

Status PosixFileSystem::removeStaleTemporaries(const std::string& path) {
  if (Status name = checkName(path); !name.ok()) return name;
  std::string target;
  if (int err = resolveLinks(path, &target)) return failureStatus(err, path);
  const std::string folder = folderOf(target);
  const std::string prefix = temporaryPrefix(target);
  std::vector<std::string> stale;
  int err = folderNames_.forEach(
      folder, "stale " + prefix, [&](std::string_view name) {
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

Status PosixFileSystem::findFiles(const std::string& prefix,
                                  std::vector<std::string>* paths) {
  if (Status name = checkName(prefix); !name.ok()) return name;
  const size_t slash = prefix.rfind('/');
  const std::string start =
      slash == std::string::npos ? prefix : prefix.substr(slash + 1);
  const std::string before =
      slash == std::string::npos ? "" : prefix.substr(0, slash + 1);
  std::vector<std::string> candidates;
  // The folder as the temporaries' paths name it: "dir" of "dir/start".
  int err = folderNames_.forEach(
      folderOf(prefix + "x"), "find " + start, [&](std::string_view name) {
        if (name.starts_with(start))
          candidates.push_back(before + std::string(name));
      });
  // A read serves one search: the next sees files made since.
  folderNames_.forget();
  if (err != 0) return failureStatus(err, prefix);
  paths->clear();
  for (std::string& path : candidates)
    if (isRegularFile(path)) paths->push_back(std::move(path));
  return Status();
}

}  // namespace callroll
