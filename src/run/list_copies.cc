// The web page and the JSON of the list (--html, --json): one step of the
// run, after both bulletins are written and their lock let go.
#include <exception>
#include <vector>

#include "bulletin/list_forms.h"
#include "bulletin/list_marks.h"
#include "run/failure_policy.h"
#include "run/reports.h"
#include "run/run.h"

namespace callroll {

bool copyRefused(FileSystem& files, const std::string& path,
                 const Settings& settings, const std::string* firstCopy) {
  return files.namesSameFile(path, settings.ansiBulletinPath) ||
         files.namesSameFile(path, settings.plainBulletinPath) ||
         files.namesSameFile(path, kErrorLogName) ||
         (firstCopy != nullptr && files.namesSameFile(path, *firstCopy));
}

// A copy that names a bulletin, the error log or the other copy would
// overwrite it (the store itself, losing the list), so it is refused, with
// its line in the log like a copy that cannot be written.
//
// A copy replaces only what is missing or its own earlier file, the file
// its path leads to under the link rule of every write: a link planted in
// the web folder (to the configuration, say) or a file of another program
// is refused, with its line in the log, and left as it is.
//
// Each copy is made only while the ANSI bulletin is the one this run wrote,
// and only over the copy that stood there when that was found, as the plain
// bulletin is: a later run's list is never overwritten with this one's. A
// copy that cannot be written costs only its line in the error log: the
// bulletins are written, and the run goes on as it would without the copy.
//
// The copies are larger than both bulletins, so other nodes do not wait
// while they are composed and put on the disk: that happens without the
// lock, both in one pass over the list. They are then put in place under
// the lock, taken again for them, and only while the ANSI bulletin is still
// this run's: every replacement of the list and of its copies happens under
// the one lock, so a later run, which replaces the ANSI bulletin before it
// writes its own copies, always puts them in place after this run's. Copies
// whose lock cannot be had are left to the runs that hold it, whose list is
// newer, and logged only while the ANSI bulletin is still this run's.
void Run::writeListCopies() {
  struct Copy {
    const std::optional<std::string>& path;
    ListForm form;
  };
  const Copy copies[] = {{files_.htmlPath, ListForm::kHtml},
                         {files_.jsonPath, ListForm::kJson}};
  auto log = [&](const std::string& path, int code) {
    logAndGoOn(errorLogLine(RunFailure{code, PhaseNumber::kWriteListCopy},
                            "(Could not write " + logName(path) + ")"));
  };
  FileSystem& files = platform_.files;
  std::vector<ListFileJob> jobs;
  for (const Copy& copy : copies) {
    if (!copy.path) continue;
    const std::string* first =
        &copy != copies && copies[0].path ? &*copies[0].path : nullptr;
    if (copyRefused(files, *copy.path, settings_, first)) {
      log(*copy.path, fail::kBadFileName);
      continue;
    }
    WriteCondition seen;
    try {
      at(PhaseNumber::kWriteListCopy, [&] {
        std::string target;
        throwIfFailed(files.resolve(*copy.path, &target));
        throwIfFailed(ownListCopyAt(files, copy.form, target, &seen));
      });
    } catch (const RunFailure& failure) {
      log(*copy.path, failure.code);
      continue;
    }
    files.removeStaleTemporaries(*copy.path);
    jobs.push_back({copy.form, *copy.path, seen, nullptr, nullptr});
  }
  if (jobs.empty() || !ansiStillOurs()) return;
  try {
    at(PhaseNumber::kWriteListCopy, [&] {
      writeListFiles(jobs, settings_, row_, list_.store, list_.colour, files);
    });
  } catch (const RunFailure& failure) {
    // Not one copy's own (memory for the pass): every copy meets it.
    for (ListFileJob& job : jobs)
      if (!job.failure) job.failure = std::make_exception_ptr(failure);
  }
  // The lock is taken once, for the first copy made, and the list's owner
  // found out under it; a failure to find out is that copy's.
  bool locked = false, lockMissed = false, ours = false;
  for (ListFileJob& job : jobs) {
    try {
      at(PhaseNumber::kWriteListCopy, [&] {
        if (job.failure) std::rethrow_exception(job.failure);
        if (!locked) {
          locked = true;
          lockMissed = !shared_.lock(settings_.ansiBulletinPath);
          ours = !lockMissed && ansiStillOurs();
        }
        if (ours) throwIfFailed(job.file->close());
      });
    } catch (const RunFailure& failure) {
      job.file.reset();
      // Another run's newer copy stands there.
      if (failure.code != fail::kFileAlreadyExists || job.over.isAnything())
        log(job.path, failure.code);
      continue;
    }
    if (ours) continue;
    job.file.reset();
    if (lockMissed && ansiStillOurs()) log(job.path, shared_.lockFailure());
  }
  if (locked) shared_.unlock();
}

}  // namespace callroll
