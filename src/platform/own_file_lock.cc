#include "platform/own_file_lock.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace callroll {

namespace {

// How often in a row a run tries again at once after the own file went.
constexpr int kQuickTries = 3;
// The size of the shortest holder's text: "h 1" and its line end.
constexpr std::uint64_t kShortestHolderText = 4;

// The holder an own file names: its host, and its process, or 0 when the
// text is no holder's text (an empty file, or one no door made).
struct Holder {
  std::string host;
  long pid = 0;
};

Holder holderIn(std::string_view text) {
  Holder holder;
  if (!text.ends_with('\n')) return holder;
  text.remove_suffix(1);
  const size_t blank = text.rfind(' ');
  if (blank == std::string_view::npos || blank == 0 ||
      blank + 1 == text.size() || text.size() - blank > 10)
    return holder;
  std::string_view digits = text.substr(blank + 1);
  if (!std::all_of(digits.begin(), digits.end(),
                   [](char c) { return c >= '0' && c <= '9'; }))
    return holder;
  holder.host = std::string(text.substr(0, blank));
  holder.pid = std::atol(std::string(digits).c_str());
  return holder;
}

// Whether `now` is the file `then` saw: the same file (device and inode)
// holding the same text where that was read. Its time is left out: a file
// whose time was set back is still its holder's.
bool sameFile(const OwnFilePlace::Look& now, const OwnFilePlace::Look& then) {
  return now.identity.device == then.identity.device &&
         now.identity.inode == then.identity.inode &&
         (!then.readable || (now.readable && now.text == then.text));
}

// Moves the file at `path` aside and removes it when it is the file
// `expected` saw; any other file that was moved is
// put back (a link keeps its identity, so its holder still holds it).
// Nothing when nothing stands there. Returns the outcome of the move.
Status removeIfStill(OwnFilePlace& place, const std::string& path,
                     const OwnFilePlace::Look& expected) {
  std::string aside;
  if (Status moved = place.moveAside(path, &aside); !moved.ok()) return moved;
  OwnFilePlace::Look moved;
  if (!place.look(aside, &moved).ok() || !sameFile(moved, expected))
    (void)place.link(aside, path);
  (void)place.remove(aside);
  return Status();
}

class OwnFileLock : public FileLock {
 public:
  OwnFileLock(OwnFilePlace& place, std::string path, FileIdentity identity,
              std::string text)
      : place_(place), path_(std::move(path)) {
    mine_.readable = true;
    mine_.identity = identity;
    mine_.text = std::move(text);
  }
  ~OwnFileLock() override {
    if (held()) (void)removeIfStill(place_, path_, mine_);
  }

  bool held() override {
    OwnFilePlace::Look now;
    return place_.look(path_, &now).ok() && sameFile(now, mine_);
  }

 private:
  OwnFilePlace& place_;
  std::string path_;
  OwnFilePlace::Look mine_;  // the file as this holder made it
};

// Whether the own file seen is left over. `ageSeconds` is its age on the
// file system's clock.
bool isStale(OwnFilePlace& place, const OwnFilePlace::Look& seen,
             long long ageSeconds) {
  if (ageSeconds > kStaleOwnFileSeconds) return true;
  // One that cannot be read may be another user's door's, and then only its
  // age tells; but a door reads its own file back to know that it still
  // holds the lock, and writes nothing while it cannot.
  if (!seen.readable)
    return !seen.ownerMayRead || seen.identity.size < kShortestHolderText ||
           seen.identity.size > kOwnFileTextBytes;
  Holder holder = holderIn(seen.text);
  if (holder.pid == 0) return true;  // no door made it
  return holder.host == place.hostName() && holder.pid != place.processId() &&
         place.processGone(holder.pid);
}

}  // namespace

std::string ownFileText(const std::string& host, long pid) {
  return host + " " + std::to_string(pid) + "\n";
}

Status lockByOwnFile(OwnFilePlace& place, const std::string& path,
                     long long deadlineMs, std::unique_ptr<FileLock>* lock,
                     std::string* leftOver) {
  if (leftOver) leftOver->clear();
  const std::string text = ownFileText(place.hostName(), place.processId());
  std::string temp;
  FileIdentity mine;
  if (Status written = place.writeTemporary(path, text, &temp, &mine);
      !written.ok())
    return written;
  // The file system's clock now: the time it gave the temporary, and the
  // time gone since on this machine's steady clock.
  const long long writtenAtMs = place.elapsedMs();
  auto fileSystemSeconds = [&] {
    return mine.modifiedSeconds + (place.elapsedMs() - writtenAtMs) / 1000;
  };
  long long retryMs = kOwnFileFirstRetryMs;
  int quickTries = 0;
  Status outcome;
  for (;;) {
    Status linked = place.link(temp, path);
    if (linked.ok()) {
      *lock = std::make_unique<OwnFileLock>(place, path, mine, text);
      break;
    }
    if (linked.code() != fail::kFileAlreadyExists) {
      outcome = linked;
      break;
    }
    OwnFilePlace::Look seen;
    bool gone = false;
    if (place.look(path, &seen).ok()) {
      gone = seen.missing;
      if (!gone &&
          isStale(place, seen,
                  fileSystemSeconds() - seen.identity.modifiedSeconds)) {
        // A file this user may not move (another user's, in a sticky
        // folder) stays however long the run waits.
        Status removed = removeIfStill(place, path, seen);
        if (removed.code() == fail::kPermissionDenied) {
          if (leftOver) *leftOver = path;
          outcome = removed;
          break;
        }
        gone = true;
      }
    }
    // A file gone is tried for again at once, a few times in a row: two
    // runs that keep taking it from each other still end by the deadline.
    if (gone && ++quickTries <= kQuickTries) continue;
    const long long left = deadlineMs - place.elapsedMs();
    if (left <= 0) {
      outcome = Status::Fail(fail::kDeviceTimeout);
      break;
    }
    quickTries = 0;
    place.sleep(std::min(left, retryMs));
    retryMs = std::min(retryMs * 2, kOwnFileLastRetryMs);
  }
  (void)place.remove(temp);
  return outcome;
}

}  // namespace callroll
