// callroll --print FORMAT: the current list, read from the store that the
// configuration names, on standard output. Nobody is recorded, nothing is
// written, no line is opened and no lock is taken: the bulletins are
// replaced whole, so the store read is always one run's whole list.
#pragma once

#include <optional>
#include <string>

#include "bulletin/list_forms.h"
#include "platform/platform.h"
#include "run/run_options.h"

namespace callroll {

// The form that --print names: "text", "json" or "html"; none for any other.
std::optional<ListForm> listFormNamed(const std::string& name);

struct PrintedList {
  int exitStatus = 0;  // 0, or kPrintFailedStatus
  std::string output;  // the whole form, for standard output
  std::string error;   // one line for standard error when it failed
};

inline constexpr int kPrintFailedStatus = 1;

// Reads the configuration (options.configPath, entering its folder as a run
// does) and the ANSI bulletin it names, and makes the list's form of it
// (ListWriter). Nothing is written through `files`. A failure gives no
// output, exit status kPrintFailedStatus and one line, "callroll: " and
// what could not be had, naming the file and the failure's code: the
// configuration, the store that cannot be opened or read, or the store
// that holds no whole list.
PrintedList printList(FileSystem& files, const RunOptions& options,
                      ListForm form);

}  // namespace callroll
