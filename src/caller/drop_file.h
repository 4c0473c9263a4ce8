// The board's drop file (DOOR.SYS layout) and the screening of the caller by
// security level.
#pragma once

#include <string>

#include "config/settings.h"
#include "platform/platform.h"
#include "run/failure.h"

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
};

// Number of drop-file lines read: the highest line a field is taken from.
inline constexpr int kDropLinesRead = 29;

// Reads the first 29 lines of the drop file at `path` (fewer when the file is
// shorter: that is no failure). A file that cannot be opened or read raises
// its failure through `control`.
DropInfo readDropFile(FileSystem& files, FailureControl& control,
                      const std::string& path);

enum class ScreenResult { kRecordAndShow, kRecordOnly, kEndRun };

// Compares the caller's level with the first list, then the second. Sets
// *quietRun for kRecordOnly and kEndRun; leaves it alone otherwise. A level
// too large for single precision raises fail::kOverflow through `control`.
ScreenResult screenCaller(const DropInfo& drop, const LevelList& firstList,
                          const LevelList& secondList, bool* quietRun,
                          FailureControl& control);

}  // namespace callroll
