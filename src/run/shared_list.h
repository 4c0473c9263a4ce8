// The list that the nodes of a board share, as the files beside its ANSI
// bulletin hold it: the one lock, the callers that runs without the lock
// leave pending for the next run that holds it, and the stale temporary
// files of its bulletins. It decides nothing about a failure: each comes
// back (a Status, or a report of the file it concerns) for the run to meet.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace callroll {

// How long a run waits for the lock of the list before it leaves its caller
// pending. A termination signal does not shorten the wait.
inline constexpr int kBulletinLockWaitMs = 10000;

// What follows the ANSI bulletin's resolved path in the name of a pending
// file: a caller's row that a run without the lock left for the next run
// that holds it. The name goes on with the writer (host and process) and a
// reading of its clock.
inline constexpr std::string_view kPendingInfix = ".pending.";
// What a pending file that holds no checked row gets after its name when it
// is moved aside, so that no run takes it in or reports it again.
inline constexpr std::string_view kSetAsideSuffix = ".bad";

// What follows the list's path in the name of its lock file.
inline constexpr std::string_view kLockSuffix = ".lck";

// The list's path: `ansiPath` with its links resolved, or as it is named
// when it cannot be resolved. The lock file and the pending files stand
// beside it.
std::string listPathOf(FileSystem& files, const std::string& ansiPath);

class SharedList {
 public:
  // A file of the list that could not be used, and the code of its failure.
  using Report = std::function<void(const std::string& path, int code)>;

  SharedList(FileSystem& files, Clock& clock) : files_(files), clock_(clock) {}

  // Takes the lock of the list of the ANSI bulletin at `ansiPath`, waiting
  // at most kBulletinLockWaitMs. The lock is taken on the file the path
  // finally names (resolved at the first lock), so that setups that reach
  // one list through a link share it; a path that cannot be resolved is
  // locked as it is named, as the bulletin is written. True when held;
  // otherwise lockFailure() is the code of the failure.
  bool lock(const std::string& ansiPath);
  int lockFailure() const { return lockFailure_; }
  // After a lock() refused at once by a lock file left over that this user
  // may not remove (FileSystem::lock), that file's path; empty otherwise.
  const std::string& leftOverLock() const { return leftOverLock_; }
  // Whether the lock taken is still this run's: false once another run took
  // it over (a lock without flock that this run held past its age while it
  // stalled); lockFailure() is then fail::kDeviceTimeout, as for a lock held
  // elsewhere for the whole wait. False also when no lock is taken.
  bool held();
  // The lock taken, for a write that may replace a file of the list only
  // while it is held (WriteCondition::whileHeld); null when none is.
  FileLock* heldLock() const { return lock_.get(); }
  // Lets the lock go; nothing when it is not held.
  void unlock() { lock_.reset(); }

  // Under the lock: removes the stale temporary files of both bulletins
  // and finds the pending files beside the list and the temporaries of
  // pending files whose writer is gone, in one read of their folder where
  // the platform can. A folder that cannot be searched leaves no pending
  // file found.
  void clearAndFindPending(const std::string& ansiPath,
                           const std::string& plainPath);

  // The rows of the pending files found, oldest first by the time the file
  // system gave each file, then by name; the files are read at the first
  // call, later calls give the same rows. A row is taken in only when the
  // file holds one row body and its line end, checked and cleaned
  // (checkedRowBody of bulletin/writer.h). A file that cannot be read is
  // left where it is and reported to `notTakenIn`; one that holds no such
  // row is moved aside (its name followed by kSetAsideSuffix; where a file
  // stands at that name already, which is never replaced, its name, this
  // writer's name, a reading of its clock and kSetAsideSuffix, another name
  // tried while one of that name stands there) and reported to `setAside`
  // with its new path and fail::kBadFileMode, or, when it cannot be moved,
  // left and reported to `notTakenIn` with the code of the move. A temporary
  // whose writer is gone is taken in like a pending file when it holds a
  // checked row, and otherwise removed without a report.
  const std::vector<std::string>& pendingRows(const Report& notTakenIn,
                                              const Report& setAside = {});

  // Removes the pending files whose rows were read, once the ANSI bulletin
  // holds them: a file left longer would be taken in again by the next run.
  // A file that cannot be removed is reported to `notRemoved`.
  void removePendingRows(const Report& notRemoved);

  // After a lock() that was refused: writes `row` as a new pending file
  // beside the list, whole, under a name of this writer and a reading of its
  // clock; another name is tried while one of that name stands there. Returns
  // the write's outcome; ownPending() then names the file, also when it failed.
  Status leavePending(std::string_view row);
  // This run's own pending file: empty while it left none.
  const std::string& ownPending() const { return ownPending_; }

 private:
  // This writer's name and a reading of its clock, for names of its own.
  std::string ownStem();
  // Moves the pending file at `path` aside, as pendingRows tells; *aside
  // names where it went.
  Status setAsideFile(const std::string& path, std::string* aside);

  FileSystem& files_;
  Clock& clock_;
  // The ANSI bulletin's path with its links resolved: the list, whose lock
  // file and pending files stand beside it.
  std::string listPath_;
  std::unique_ptr<FileLock> lock_;
  int lockFailure_ = 0;
  std::string leftOverLock_;
  // The pending files found under the lock, and the temporaries of pending
  // files whose writer is gone; none when none were searched.
  std::vector<std::string> found_;
  std::vector<std::string> orphans_;
  // Once read: the rows taken in, oldest first, and the paths of their files.
  bool read_ = false;
  std::vector<std::string> rows_;
  std::vector<std::string> rowPaths_;
  std::string ownPending_;
};

}  // namespace callroll
