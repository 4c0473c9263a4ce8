// The shared list's steps as the run meets them: a caller left pending, the
// pending rows taken in and removed, each file that could not be used on
// record in the error log while the run goes on.
#include "base/codes.h"
#include "bulletin/layout.h"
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

// The store is read as usual, but nothing is written over it: a list that
// cannot be read is not recovered here, and the rows read before the fault
// stay. The caller's row is written whole to a file of this run's own, and
// the run then goes on as it would have, its bulletins composed in memory
// for the showing.
void Run::leaveCallerPending() {
  try {
    at(PhaseNumber::kPreviousBulletin, [&] {
      readPreviousBulletin(platform_.files, settings_.ansiBulletinPath,
                           callersListed(settings_.callersKept), &list_.store,
                           &list_.colour, &list_.seen);
    });
  } catch (const RunFailure&) {
  }
  Status written =
      shared_.leavePending(rowBody(row_) + std::string(codes::kLineEnd));
  if (!written.ok()) {
    control_.install(FailureHandler::kErrorLog);
    logNote_ = "(Could not leave the caller pending in " +
               logName(shared_.ownPending()) + ")";
    throw RunFailure{written.code(), PhaseNumber::kBulletinLock};
  }
  logAndGoOn(errorLogRecord(
      RunFailure{shared_.lockFailure(), PhaseNumber::kBulletinLock},
      "(Caller left pending in " + logName(shared_.ownPending()) + ")"));
  buildPass(BulletinPass::kAnsi, true);
  shownAnsi_ = composeBulletin(BulletinPass::kAnsi, settings_, row_,
                               list_.store, list_.colour);
}

// Under this run's own caller, as each of their runs would have put it on
// top of the list. A pending file that cannot be read, or holds no row, is
// logged: its caller is not lost, a sysop can mend it.
void Run::takeInPendingRows() {
  std::vector<std::string> rows =
      shared_.pendingRows([&](const std::string& path, int code) {
        logAndGoOn(errorLogRecord(
            RunFailure{code, PhaseNumber::kPreviousBulletin},
            "(Pending caller not taken in: " + logName(path) + ")"));
      });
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
