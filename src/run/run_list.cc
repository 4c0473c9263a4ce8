// The list's one lock and the callers that runs without it leave pending.
#include <algorithm>
#include <tuple>

#include "base/codes.h"
#include "bulletin/layout.h"
#include "bulletin/reader.h"
#include "bulletin/writer.h"
#include "run/reports.h"
#include "run/run.h"

namespace callroll {

namespace {

// How often a run tries another name for its pending file when one of that
// name stands there already (a process id of this host used again within
// one tick of the clock).
constexpr int kPendingNameTries = 8;

}  // namespace

// The lock is taken on the file the ANSI bulletin's path finally names, so
// that setups that reach one list through a link share it. A path that
// cannot be resolved is locked as it is named, as the bulletin is written.
bool Run::lockList() {
  if (listPath_.empty() &&
      !platform_.files.resolve(settings_.ansiBulletinPath, &listPath_).ok())
    listPath_ = settings_.ansiBulletinPath;
  Status locked = platform_.files.lock(listPath_ + std::string(kLockSuffix),
                                       kBulletinLockWaitMs, &bulletinLock_);
  if (!locked.ok()) lockFailure_ = locked.code();
  return locked.ok();
}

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
                           callersListed(settings_.callersKept), &store_,
                           &colour_, &ansiSeen_);
    });
  } catch (const RunFailure&) {
  }
  const std::string row = rowBody(row_) + std::string(codes::kLineEnd);
  const std::string stem = listPath_ + std::string(kPendingInfix) +
                           platform_.files.writerName() + "." +
                           std::to_string(platform_.clock.elapsedMs());
  Status written;
  for (int n = 1; n <= kPendingNameTries; ++n) {
    pendingPath_ = n == 1 ? stem : stem + "-" + std::to_string(n);
    written = platform_.files.writeNewFile(pendingPath_, row);
    if (written.code() != fail::kFileAlreadyExists) break;
  }
  if (!written.ok()) {
    control_.install(FailureHandler::kErrorLog);
    logNote_ =
        "(Could not leave the caller pending in " + logName(pendingPath_) + ")";
    throw RunFailure{written.code(), PhaseNumber::kBulletinLock};
  }
  logAndGoOn(
      errorLogRecord(RunFailure{lockFailure_, PhaseNumber::kBulletinLock},
                     "(Caller left pending in " + logName(pendingPath_) + ")"));
  buildPass(BulletinPass::kAnsi, store_, true);
  shownAnsi_ =
      composeBulletin(BulletinPass::kAnsi, settings_, row_, store_, colour_);
}

// Oldest first by the time the file system gave each file, then by name. A
// file that cannot be read, or holds no row, is left where it is and logged:
// its caller is not lost, a sysop can mend it.
void Run::readPendingRows() {
  pendingRead_ = true;
  std::vector<std::string> paths = std::move(pendingPaths_);
  if (!pendingScanned_)
    pendingFound_ =
        platform_.files
            .findFiles(listPath_ + std::string(kPendingInfix), &paths)
            .ok();
  if (!pendingFound_) return;
  std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> found;
  for (std::string& path : paths) {
    FileIdentity identity;
    Status known = platform_.files.identify(path, &identity);
    if (!known.ok()) {
      logAndGoOn(errorLogRecord(
          RunFailure{known.code(), PhaseNumber::kPreviousBulletin},
          "(Pending caller not taken in: " + logName(path) + ")"));
      continue;
    }
    found.emplace_back(identity.modifiedSeconds, identity.modifiedNanoseconds,
                       std::move(path));
  }
  std::sort(found.begin(), found.end());
  for (const auto& [seconds, nanoseconds, path] : found) {
    std::unique_ptr<InputFile> file;
    std::string body;
    Status read = platform_.files.openRead(path, &file);
    if (read.ok()) read = file->readLine(&body);
    if (read.ok() && body.size() != layout::kBodyLength)
      read = Status::Fail(fail::kBadFileMode);
    if (file) file->close();
    if (!read.ok()) {
      logAndGoOn(errorLogRecord(
          RunFailure{read.code(), PhaseNumber::kPreviousBulletin},
          "(Pending caller not taken in: " + logName(path) + ")"));
      continue;
    }
    pendingRows_.push_back(PendingRow{path, std::move(body)});
  }
}

// Under this run's own caller, as each of their runs would have put it on
// top of the list.
void Run::takeInPendingRows() {
  if (!pendingRead_) readPendingRows();
  if (pendingTakenIn_ || pendingRows_.empty()) return;
  pendingTakenIn_ = true;
  std::vector<std::string> bodies;
  for (const PendingRow& pending : pendingRows_) bodies.push_back(pending.body);
  takeInRows(bodies, callersListed(settings_.callersKept), &store_, &colour_);
}

// Once the ANSI bulletin holds them: a pending file left longer would be
// taken in again by the next run. A file that cannot be removed is logged.
void Run::removeTakenInRows() {
  for (const PendingRow& pending : pendingRows_) {
    Status removed = platform_.files.remove(pending.path);
    if (!removed.ok())
      logAndGoOn(
          errorLogRecord(RunFailure{removed.code(), PhaseNumber::kBulletinLock},
                         "(Pending caller already listed: remove " +
                             logName(pending.path) + ")"));
  }
  pendingRows_.clear();
}

}  // namespace callroll
