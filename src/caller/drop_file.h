// The board's drop file (DOOR.SYS layout) and the screening of the caller by
// security level.
#pragma once

#include <string>
#include <vector>

#include "base/failure.h"
#include "config/settings.h"
#include "platform/platform.h"

namespace callroll {

// Texts taken from the drop file exactly as their lines stand (no trimming, no
// case change); a line beyond the end of the file gives the empty text.
struct DropInfo {
  std::string port;           // line 1
  std::string connectRate;    // line 2
  std::string dataBits;       // line 3
  std::string node;           // line 4
  std::string lockedRate;     // line 5
  std::string userName;       // line 10
  std::string callingFrom;    // line 11
  std::string securityLevel;  // line 15
  std::string graphicsMode;   // line 20; exactly "7E" is stored as "GR"
  std::string uploads;        // line 28
  std::string downloads;      // line 29
  std::string minutesLeft;    // line 19: the caller's time left, in minutes
  // Line 21, the caller's page length.
  std::string screenRows = {};
};

// Number of drop-file lines read: the highest line a field is taken from.
inline constexpr int kDropLinesRead = 29;

// Reads the first 29 lines of the drop file at `path` into a DropInfo. The end
// of the file is tested before every read, so a shorter file (an empty one
// too) is read to its end and is no failure: its missing lines give empty
// fields. Lines may end in CR LF, LF or CR; a Ctrl-Z ends the file. The one
// change to a line is graphicsMode: exactly "7E" is stored as "GR"; any other
// text ("gr", "7e") stays as it is. A failing open, read or close throws
// Failure with that operation's code, and the file is released.
DropInfo readDropFile(FileSystem& files, const std::string& path);

// The first `count` lines of the text file at `path`, read as readDropFile
// reads them: the end is tested before every read, so a shorter file gives
// fewer lines and no failure. Fails as readDropFile does.
std::vector<std::string> readFirstLines(FileSystem& files,
                                        const std::string& path, int count);

enum class ScreenResult { kRecordAndShow, kRecordOnly, kEndRun };

// The caller's level is the number that securityLevel reads as (so " 20" and
// "020" are 20, and an empty level is 0). It is compared for numeric equality
// with the ten entries of the first list: on a match the result is kEndRun.
// Otherwise a match among the ten entries of the second list gives
// kRecordOnly, and no match kRecordAndShow. Unfilled entries hold 0, so a
// level of 0 matches a list of fewer than ten numbers. A level too large for
// single precision throws Failure with fail::kOverflow.
ScreenResult screenCaller(const DropInfo& drop, const LevelList& firstList,
                          const LevelList& secondList);

}  // namespace callroll
