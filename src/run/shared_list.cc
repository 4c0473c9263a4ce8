#include "run/shared_list.h"

#include <algorithm>
#include <tuple>

#include "bulletin/layout.h"

namespace callroll {

namespace {

// How often a run tries another name for its pending file when one of that
// name stands there already (a process id of this host used again within
// one tick of the clock).
constexpr int kPendingNameTries = 8;

}  // namespace

std::string listPathOf(FileSystem& files, const std::string& ansiPath) {
  std::string resolved;
  return files.resolve(ansiPath, &resolved).ok() ? resolved : ansiPath;
}

bool SharedList::lock(const std::string& ansiPath) {
  if (listPath_.empty()) listPath_ = listPathOf(files_, ansiPath);
  Status locked = files_.lock(listPath_ + std::string(kLockSuffix),
                              kBulletinLockWaitMs, &lock_);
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
// next run under the lock.
void SharedList::clearAndFindPending(const std::string& ansiPath,
                                     const std::string& plainPath) {
  files_.removeStaleTemporaries(ansiPath);
  files_.removeStaleTemporaries(plainPath);
  if (!files_.findFiles(listPath_ + std::string(kPendingInfix), &found_).ok())
    found_.clear();
}

std::vector<std::string> SharedList::pendingRows(const Report& notTakenIn) {
  if (!rows_) {
    rows_.emplace();
    std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> found;
    for (std::string& path : found_) {
      FileIdentity identity;
      Status known = files_.identify(path, &identity);
      if (!known.ok()) {
        notTakenIn(path, known.code());
        continue;
      }
      found.emplace_back(identity.modifiedSeconds, identity.modifiedNanoseconds,
                         std::move(path));
    }
    found_.clear();
    std::sort(found.begin(), found.end());
    for (const auto& [seconds, nanoseconds, path] : found) {
      std::unique_ptr<InputFile> file;
      std::string body;
      Status read = files_.openRead(path, &file);
      if (read.ok()) read = file->readLine(&body);
      if (read.ok() && body.size() != layout::kBodyLength)
        read = Status::Fail(fail::kBadFileMode);
      if (file) file->close();
      if (!read.ok()) {
        notTakenIn(path, read.code());
        continue;
      }
      rows_->push_back(PendingRow{path, std::move(body)});
    }
  }
  std::vector<std::string> bodies;
  for (const PendingRow& pending : *rows_) bodies.push_back(pending.body);
  return bodies;
}

void SharedList::removePendingRows(const Report& notRemoved) {
  if (!rows_) return;
  for (const PendingRow& pending : *rows_) {
    Status removed = files_.remove(pending.path);
    if (!removed.ok()) notRemoved(pending.path, removed.code());
  }
  rows_->clear();
}

Status SharedList::leavePending(std::string_view row) {
  const std::string stem = listPath_ + std::string(kPendingInfix) +
                           files_.writerName() + "." +
                           std::to_string(clock_.elapsedMs());
  Status written;
  for (int n = 1; n <= kPendingNameTries; ++n) {
    ownPending_ = n == 1 ? stem : stem + "-" + std::to_string(n);
    written = files_.writeNewFile(ownPending_, row);
    if (written.code() != fail::kFileAlreadyExists) break;
  }
  return written;
}

}  // namespace callroll
