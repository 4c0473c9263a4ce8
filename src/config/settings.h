// The sixteen-line configuration file "callroll.cfg" and the settings drawn
// from it.
#pragma once

#include <array>
#include <string>

#include "platform/platform.h"
#include "run/failure.h"

namespace callroll {

enum class BoardType { kNone, kA, kB, kC, kD };

using LevelList = std::array<float, 10>;

struct Settings {
  // Line by line of the file.
  std::string boardTitle;         // 1 (empty: no title)
  std::string dropFilePath;       // 2
  std::string plainBulletinPath;  // 3
  std::string ansiBulletinPath;   // 4
  LevelList firstLevelList{};     // 5
  float callersKept = 0;          // 6
  float extra1Selector = 0;       // 7
  float extra2Selector = 0;       // 8
  float toneCount = 0;            // 9
  bool useBoardCode1 = false;     // 10
  float openingBreaks = 1;        // 11, at least 1
  float accentIndex = 0;          // 12
  bool showListOnline = false;    // 13
  bool useLockedRate = false;     // 14
  float boardTypeIndex = 0;       // 15
  LevelList secondLevelList{};    // 16

  // Derived.
  std::string accentLetter;  // item of the selector items, or empty
  BoardType boardType = BoardType::kNone;
  std::string boardCode1;
  std::string boardCode2;
  // Entries set aside for the row store: N + 3 rounded half to even.
  int rowStoreSize = 0;
};

// The thirty selector items from which the accent letter and the board type
// are picked; position n is kSelectorItems[n - 1].
extern const std::array<const char*, 30> kSelectorItems;

// The name of the configuration file, in the working directory.
inline constexpr const char* kConfigFileName = "callroll.cfg";

// Reads "callroll.cfg" into Settings. Runs in phase 100 under the handler in
// force (the configuration box); every failure of its own (missing file, fewer
// than sixteen lines, a number too large for single precision, an accent index
// of 31 or more, a board-type index of 17 or more, a row store too large) is
// raised through `control`. Installs the level-list skip for each level list;
// the second one stays in force on return.
Settings loadSettings(FileSystem& files, FailureControl& control);

// The stored text of one configuration line: everything from the first ";"
// dropped, then blanks removed at the right end.
std::string storedText(std::string_view line);

// The ten numbers of a level list from the stored text of line 5 or 16.
// Installs the level-list skip: a failure while parsing (an item too large for
// single precision) ends the list there, the entries filled before it stay.
LevelList parseLevelList(std::string_view stored, FailureControl& control);

}  // namespace callroll
