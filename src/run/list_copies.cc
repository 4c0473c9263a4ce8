// The web page and the JSON of the list (--html, --json): one step of the
// run, after both bulletins are written, under their lock.
#include "bulletin/list_forms.h"
#include "run/reports.h"
#include "run/run.h"

namespace callroll {

// Each copy is made only while the ANSI bulletin is the one this run wrote,
// and only over the copy that stood there when that was found, as the plain
// bulletin is: a later run's list is never overwritten with this one's. A
// copy that cannot be written costs only its line in the error log: the
// bulletins are written, and the run goes on as it would without the copy.
void Run::writeListCopies() {
  struct Copy {
    const std::optional<std::string>& path;
    ListForm form;
    SeenFile seen;
  };
  Copy copies[] = {{files_.htmlPath, ListForm::kHtml, {}},
                   {files_.jsonPath, ListForm::kJson, {}}};
  bool any = false;
  for (Copy& copy : copies) {
    if (!copy.path) continue;
    any = true;
    platform_.files.removeStaleTemporaries(*copy.path);
    copy.seen = seenAt(platform_.files, *copy.path);
  }
  if (!any || !ansiStillOurs()) return;
  for (Copy& copy : copies) {
    if (!copy.path) continue;
    try {
      writeListFile(copy.form, settings_, row_, store_, colour_,
                    platform_.files, *copy.path, &copy.seen);
    } catch (const Failure& failure) {
      // Another run's newer copy stands there.
      if (failure.code == fail::kFileAlreadyExists &&
          copy.seen.kind != SeenFile::Kind::kUnknown)
        continue;
      std::unique_ptr<OutputFile> log;
      if (platform_.files.openAppend(kErrorLogName, &log).ok() &&
          log->write(errorLogLine(
                         RunFailure{failure.code, PhaseNumber::kWriteListCopy},
                         "(Could not write " + logName(*copy.path) + ")"))
              .ok())
        log->close();
    }
  }
}

}  // namespace callroll
