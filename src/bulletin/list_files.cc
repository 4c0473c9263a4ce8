// Writing the forms of the list to their files, all of them in one pass.
#include <exception>
#include <memory>
#include <vector>

#include "base/failure.h"
#include "bulletin/list_forms.h"
#include "bulletin/writer.h"

namespace callroll {

namespace {

// The jobs still going, each with the writer of its form.
struct OpenJob {
  ListFileJob& job;
  ListWriter writer;
};

// A job's failure drops its new file there and then, which abandons it and
// leaves the old file whole.
void fail(ListFileJob& job) {
  job.failure = std::current_exception();
  job.file.reset();
}

// Each line of the bulletin is composed once and handed to every form.
void composeListFiles(std::span<ListFileJob> jobs, const Settings& settings,
                      const CallerRow& row, const RowStore& store,
                      const RowColour& colour, FileSystem& files, bool sync) {
  std::vector<OpenJob> open;
  open.reserve(jobs.size());
  for (ListFileJob& job : jobs) {
    try {
      throwIfFailed(files.openWrite(job.path, job.over, &job.file));
    } catch (...) {
      fail(job);
      continue;
    }
    OutputFile& file = *job.file;
    open.push_back({job, ListWriter(job.form, settings.boardTitle,
                                    [&file](std::string_view bytes) {
                                      throwIfFailed(file.write(bytes));
                                    })});
  }
  if (open.empty()) return;
  forEachBulletinLine(BulletinPass::kAnsi, settings, row, store, colour,
                      [&](std::string_view line) {
                        for (OpenJob& each : open) {
                          if (each.job.failure) continue;
                          try {
                            each.writer.line(line);
                          } catch (...) {
                            fail(each.job);
                          }
                        }
                      });
  for (OpenJob& each : open) {
    if (each.job.failure) continue;
    try {
      each.writer.finish();
      if (sync) throwIfFailed(each.job.file->sync());
    } catch (...) {
      fail(each.job);
    }
  }
}

}  // namespace

void writeListFile(ListForm form, const Settings& settings,
                   const CallerRow& row, const RowStore& store,
                   const RowColour& colour, FileSystem& files,
                   const std::string& path, const WriteCondition& over) {
  ListFileJob job{form, path, over, nullptr, nullptr};
  composeListFiles({&job, 1}, settings, row, store, colour, files,
                   /*sync=*/false);
  if (job.failure) std::rethrow_exception(job.failure);
  throwIfFailed(job.file->close());
}

void writeListFiles(std::span<ListFileJob> jobs, const Settings& settings,
                    const CallerRow& row, const RowStore& store,
                    const RowColour& colour, FileSystem& files) {
  composeListFiles(jobs, settings, row, store, colour, files, /*sync=*/true);
}

}  // namespace callroll
