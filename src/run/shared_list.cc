#include "run/shared_list.h"

#include <algorithm>
#include <tuple>

#include "bulletin/layout.h"
#include "bulletin/writer.h"

namespace callroll {

namespace {

// How often a run tries another name for a file of its own when one of that
// name stands there already (a process id of this host used again within
// one tick of the clock, a file set aside before under the same name).
constexpr int kFreeNameTries = 8;

// Makes `attempt` under the names nameFor(1), nameFor(2) and on while it
// fails with fail::kFileAlreadyExists, at most kFreeNameTries names; *name
// is the last name tried.
Status underFreeName(const std::function<std::string(int)>& nameFor,
                     const std::function<Status(const std::string&)>& attempt,
                     std::string* name) {
  Status made;
  for (int n = 1; n <= kFreeNameTries; ++n) {
    *name = nameFor(n);
    made = attempt(*name);
    if (made.code() != fail::kFileAlreadyExists) break;
  }
  return made;
}

// The n-th name of a file whose first name is `stem`: that, then `stem`
// with "-n".
std::string numbered(const std::string& stem, int n) {
  return n == 1 ? stem : stem + "-" + std::to_string(n);
}

}  // namespace

std::string listPathOf(FileSystem& files, const std::string& ansiPath) {
  std::string resolved;
  return files.resolve(ansiPath, &resolved).ok() ? resolved : ansiPath;
}

bool SharedList::lock(const std::string& ansiPath) {
  if (listPath_.empty()) listPath_ = listPathOf(files_, ansiPath);
  Status locked = files_.lock(listPath_ + std::string(kLockSuffix),
                              kBulletinLockWaitMs, &lock_, &leftOverLock_);
  if (!locked.ok()) lockFailure_ = locked.code();
  return locked.ok();
}

bool SharedList::held() {
  if (!lock_) return false;
  if (lock_->held()) return true;
  lockFailure_ = fail::kDeviceTimeout;
  return false;
}

// The failures of the clearing cost nothing: a temporary left stays for the
// next run under the lock. The pending files are found first, from the new
// read of the folder that the lock starts (which tells each entry's kind);
// the clearing answers from that read.
void SharedList::clearAndFindPending(const std::string& ansiPath,
                                     const std::string& plainPath) {
  const std::string prefix = listPath_ + std::string(kPendingInfix);
  if (!files_.findFiles(prefix, &found_).ok()) found_.clear();
  files_.removeStaleTemporaries(ansiPath);
  files_.removeStaleTemporaries(plainPath);
  if (!files_.findOrphanedNewFiles(prefix, &orphans_).ok()) orphans_.clear();
}

namespace {

// What the read of one pending file came to.
enum class PendingRead { kRow, kUnreadable, kNoRow };

// Reads the one row of a pending file that readEach opened (or could
// not): the file's own status (its time, its size) and one read, so that a
// folder of many pending files costs few calls each. *code is the failure's.
PendingRead readPendingFile(const Status& opened, InputFile* file,
                            FileIdentity* identity, std::string* body,
                            int* code) {
  if (!opened.ok()) {
    *code = opened.code();
    return PendingRead::kUnreadable;
  }
  // The size tells a file of more than one row (or of less) before its read.
  Status status = file->identify(identity);
  if (!status.ok() || identity->size != layout::kBodyLength + 2) {
    file->close();
    *code = fail::kBadFileMode;
    return PendingRead::kNoRow;
  }
  std::string_view line;
  std::string scratch;
  status = file->readLineView(&line, &scratch);
  const bool row = status.ok() && checkedRowBody(line, body);
  file->close();
  if (!status.ok() && status.code() != fail::kInputPastEnd) {
    *code = status.code();
    return PendingRead::kUnreadable;
  }
  *code = fail::kBadFileMode;
  return row ? PendingRead::kRow : PendingRead::kNoRow;
}

}  // namespace

const std::vector<std::string>& SharedList::pendingRows(
    const Report& notTakenIn, const Report& setAside) {
  if (read_) return rows_;
  read_ = true;
  struct Found {
    std::int64_t seconds;
    std::int64_t nanoseconds;
    std::string path;
    std::string body;
    bool operator<(const Found& other) const {
      return std::tie(seconds, nanoseconds, path) <
             std::tie(other.seconds, other.nanoseconds, other.path);
    }
  };
  std::vector<Found> found;
  found.reserve(found_.size() + orphans_.size());
  for (std::vector<std::string>* paths : {&found_, &orphans_}) {
    const bool orphans = paths == &orphans_;
    if (!orphans)
      std::erase_if(*paths, [](const std::string& path) {
        return path.ends_with(kSetAsideSuffix);
      });
    files_.readEach(
        *paths, [&](std::size_t index, const Status& opened, InputFile* file) {
          std::string& path = (*paths)[index];
          FileIdentity identity;
          std::string body;
          int code = 0;
          const PendingRead read =
              readPendingFile(opened, file, &identity, &body, &code);
          if (read == PendingRead::kRow) {
            found.push_back(Found{identity.modifiedSeconds,
                                  identity.modifiedNanoseconds, std::move(path),
                                  std::move(body)});
          } else if (orphans) {
            // Never given its name: its writer did not finish it.
            files_.remove(path);
          } else if (read == PendingRead::kUnreadable) {
            notTakenIn(path, code);
          } else {
            std::string aside;
            Status moved = setAsideFile(path, &aside);
            if (!moved.ok())
              notTakenIn(path, moved.code());
            else if (setAside)
              setAside(aside, code);
          }
        });
    paths->clear();
  }
  std::sort(found.begin(), found.end());
  rows_.reserve(found.size());
  rowPaths_.reserve(found.size());
  for (Found& row : found) {
    rows_.push_back(std::move(row.body));
    rowPaths_.push_back(std::move(row.path));
  }
  return rows_;
}

void SharedList::removePendingRows(const Report& notRemoved) {
  for (const std::string& path : rowPaths_) {
    Status removed = files_.remove(path);
    if (!removed.ok()) notRemoved(path, removed.code());
  }
  rows_.clear();
  rowPaths_.clear();
}

std::string SharedList::ownStem() {
  return files_.writerName() + "." + std::to_string(clock_.elapsedMs());
}

// The name with the suffix alone is the one a sysop looks for; a file that
// stands there already (set aside before under a name used again, or put
// back by hand) keeps it, and this file gets a name of this run's own.
Status SharedList::setAsideFile(const std::string& path, std::string* aside) {
  const std::string suffix(kSetAsideSuffix);
  std::string own;
  return underFreeName(
      [&](int n) {
        if (n == 1) return path + suffix;
        if (own.empty()) own = path + "." + ownStem();
        return numbered(own, n - 1) + suffix;
      },
      [&](const std::string& name) { return files_.rename(path, name); },
      aside);
}

Status SharedList::leavePending(std::string_view row) {
  const std::string stem = listPath_ + std::string(kPendingInfix) + ownStem();
  return underFreeName(
      [&](int n) { return numbered(stem, n); },
      [&](const std::string& name) { return files_.writeNewFile(name, row); },
      &ownPending_);
}

}  // namespace callroll
