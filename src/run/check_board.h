// callroll --check: what a run would do with this board's files, told in
// plain words on standard output, without doing it. The configuration, the
// caller's file, the port-address file and the list are read by the run's
// own readers, exactly as a run reads them; nothing is written, no lock is
// taken and no line is opened.
#pragma once

#include <string>

#include "base/env_lookup.h"
#include "caller/caller_file.h"
#include "platform/platform.h"
#include "run/run_options.h"

namespace callroll {

// The exit status of a check that found what would end a run in a box on
// the local screen or in a record of the error log.
inline constexpr int kCheckFoundProblemStatus = 1;

struct BoardCheck {
  int exitStatus = 0;  // 0, or kCheckFoundProblemStatus
  std::string text;    // for standard output, lines ended by "\n"
};

// The kind of a caller's file as the check names it: "DOOR.SYS",
// "DOOR32.SYS", "DORINFOn.DEF" or "CHAIN.TXT".
std::string callerFileKind(DropFormat format);

// Checks the board as a run with `options` would meet it. `env` is the
// environment as the run's line sees it: CALLROLL_COM1 to CALLROLL_COM4
// already naming the line that the command line chose.
//
// The text tells, in this order: the configuration file used and every path
// the run resolves from it (both bulletins, the caller's file, the list's
// lock and pending files, the copies of the list, the error log); the caller
// file's kind (callerFileKind) and the file read, and the caller's name,
// place, level and node as the list would show them; what the level lists make
// of the caller; whether the caller is local or remote, and on which line;
// whether the list would be shown; the callers in the list and the pending
// files; then every problem found, each with what a run would do about it. A
// problem that would end a run in a box or a record gives
// kCheckFoundProblemStatus; a warning alone (a local caller, a list not there
// yet) does not.
BoardCheck checkBoard(FileSystem& files, const EnvLookup& env,
                      const RunOptions& options);

}  // namespace callroll
