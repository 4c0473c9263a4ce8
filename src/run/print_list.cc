#include "run/print_list.h"

#include <memory>
#include <new>

#include "base/failure.h"
#include "config/settings.h"
#include "run/reports.h"

namespace callroll {

namespace {

PrintedList failed(const std::string& what, const std::string& path, int code) {
  PrintedList printed;
  printed.exitStatus = kPrintFailedStatus;
  printed.error = "callroll: " + what + " " + logName(path) + " (code " +
                  std::to_string(code) + ")\n";
  return printed;
}

}  // namespace

std::optional<ListForm> listFormNamed(const std::string& name) {
  if (name == "text") return ListForm::kText;
  if (name == "json") return ListForm::kJson;
  if (name == "html") return ListForm::kHtml;
  return std::nullopt;
}

namespace {

PrintedList readList(FileSystem& files, const RunOptions& options,
                     ListForm form) {
  Settings settings;
  try {
    RunFiles run = enterConfigurationFolder(files, options);
    settings = loadSettings(files, run.configName);
  } catch (const Failure& failure) {
    return failed("cannot read the configuration", options.configPath,
                  failure.code);
  }
  const std::string& store = settings.ansiBulletinPath;
  std::unique_ptr<InputFile> file;
  if (Status opened = files.openRead(store, &file); !opened.ok())
    return failed("cannot read the list of callers in", store, opened.code());

  PrintedList printed;
  ListWriter writer(form, settings.boardTitle,
                    [&](std::string_view bytes) { printed.output += bytes; });
  try {
    std::string line;
    while (!writer.whole() && !file->atEnd()) {
      throwIfFailed(file->readLine(&line));
      writer.line(line);
    }
    writer.finish();
  } catch (const Failure& failure) {
    return failed("finds no whole list of callers in", store, failure.code);
  }
  file->close();
  return printed;
}

}  // namespace

// Memory that runs out (a store of endless rows on a small machine) is one
// line like any other failure.
PrintedList printList(FileSystem& files, const RunOptions& options,
                      ListForm form) {
  try {
    return readList(files, options, form);
  } catch (const std::bad_alloc&) {
    return failed("ran out of memory reading", options.configPath,
                  fail::kOutOfMemory);
  }
}

}  // namespace callroll
