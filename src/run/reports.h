// What the local operator is told when a step fails: three boxes on the local
// screen and the error log "Callroll.Err". Nothing here reaches the caller.
#pragma once

#include <string>

#include "platform/platform.h"
#include "run/failure_policy.h"

namespace callroll {

inline constexpr const char* kErrorLogName = "Callroll.Err";

// A number as the error log writes it: a blank (or "-" when negative), the
// digits, and one blank: 53 gives " 53 ".
std::string numberText(int number);

// The lines one failure adds to the error log, each ended by CR LF: "Error ",
// the code, "at line #", the phase; then the note about another node for
// phase 500, or about the modem for phase 700; then `note`, when given, as
// a line of its own.
std::string errorLogRecord(const RunFailure& failure,
                           const std::string& note = "");

// One line for the error log: the first line of errorLogRecord with `note`
// after it on the same line, ended by CR LF.
std::string errorLogLine(const RunFailure& failure, const std::string& note);

// A file name as a note of the error log shows it: every byte below 32 and
// 127 become "?", so that a name cannot break the log's lines.
std::string logName(const std::string& path);

// Each box clears the local screen and writes its lines from the top, every
// line ended by CR LF. The first failing console operation is returned and
// the rest of the box is dropped. Before that, the box's lines go to
// Console::report, each without its trailing blanks and ended by LF.
Status showConfigurationBox(Console& console);
Status showDropFileBox(Console& console, const std::string& dropFilePath);
// Also beeps once, after clearing. `baseName` is "Com3" or "Com4".
Status showPortFileBox(Console& console, const std::string& baseName);

}  // namespace callroll
