// The shared list's steps as the run meets them: a caller left pending, the
// pending rows taken in and removed, each file that could not be used on
// record in the error log while the run goes on.
#include "base/codes.h"
#include "bulletin/reader.h"
#include "bulletin/writer.h"
#include "run/reports.h"
#include "run/run.h"

namespace callroll {

// The lock stays held: the run goes on with the list.
void Run::logAndGoOn(const std::string& record) {
  if (appendToErrorLog(record)) errorLog_->close();
  errorLog_.reset();
}

void Run::readList() {
  at(PhaseNumber::kPreviousBulletin, [&] {
    readPreviousBulletin(platform_.files, settings_.ansiBulletinPath,
                         callersListed(settings_.callersKept), &list_.store,
                         &list_.colour, &list_.seen);
  });
}

// The caller's row is written whole to a file of this run's own, and the run
// then goes on as it would have, its bulletins composed in memory for the
// showing from the rows read (those before a fault, when the reading
// failed): nothing is written over the list.
void Run::leaveCallerPending(const RunFailure& cause, const std::string& note) {
  Status written =
      shared_.leavePending(rowBody(row_) + std::string(codes::kLineEnd));
  if (!written.ok()) {
    control_.install(FailureHandler::kErrorLog);
    logNote_ = "(Could not leave the caller pending in " +
               logName(shared_.ownPending()) + ")";
    throw RunFailure{written.code(), PhaseNumber::kBulletinLock};
  }
  logAndGoOn(errorLogRecord(cause, note + logName(shared_.ownPending()) + ")"));
  buildPass(BulletinPass::kAnsi, true);
  shownAnsi_ = composeBulletin(BulletinPass::kAnsi, settings_, row_,
                               list_.store, list_.colour);
}

// The store is read as usual, but a list that cannot be read is not
// recovered without the lock.
void Run::leaveCallerPendingForTheLock() {
  try {
    readList();
  } catch (const RunFailure&) {
  }
  const std::string leftOver = leftOverLockNote();
  leaveCallerPending(
      RunFailure{shared_.lockFailure(), PhaseNumber::kBulletinLock},
      leftOver.empty() ? "(Caller left pending in "
                       : "(" + leftOver + "caller left pending in ");
}

// No run can take the lock until that file is removed, and this user may
// not: the record names it for the sysop.
std::string Run::leftOverLockNote() const {
  const std::string& leftOver = shared_.leftOverLock();
  if (leftOver.empty()) return "";
  return "Could not remove stale lock " + logName(leftOver) + ": ";
}

// Under this run's own caller, as each of their runs would have put it on
// top of the list. A pending file that cannot be read is logged and left:
// its caller is not lost, a sysop can mend it. One that holds no row is
// logged once under the name it is moved aside to.
void Run::takeInPendingRows() {
  auto notTakenIn = [&](const std::string& path, int code) {
    logAndGoOn(
        errorLogRecord(RunFailure{code, PhaseNumber::kPreviousBulletin},
                       "(Pending caller not taken in: " + logName(path) + ")"));
  };
  const std::vector<std::string>& rows =
      shared_.pendingRows(notTakenIn, notTakenIn);
  if (list_.pendingTakenIn || rows.empty()) return;
  list_.pendingTakenIn = true;
  takeInRows(rows, callersListed(settings_.callersKept), &list_.store,
             &list_.colour);
}

void Run::removeTakenInRows() {
  shared_.removePendingRows([&](const std::string& path, int code) {
    logAndGoOn(errorLogRecord(
        RunFailure{code, PhaseNumber::kBulletinLock},
        "(Pending caller already listed: remove " + logName(path) + ")"));
  });
}

}  // namespace callroll
