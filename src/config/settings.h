// The sixteen-line configuration file "callroll.cfg" and the settings drawn
// from it.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/platform.h"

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

  // The stored texts of lines 5 and 16, from which the run fills the two
  // level lists (parseLevelList).
  std::string firstLevelText;
  std::string secondLevelText;
};

// The thirty selector items from which the accent letter and the board type
// are picked; position n is kSelectorItems[n - 1].
extern const std::array<const char*, 30> kSelectorItems;

// The largest arrival tone count (line 9) a configuration may give.
inline constexpr float kMaxToneCount = 100;

// The name of the configuration file, in the working directory.
inline constexpr const char* kConfigFileName = "callroll.cfg";

// Reads the configuration file at `path` ("callroll.cfg" unless the board
// names another) into Settings, every field but the two level lists, whose
// stored texts it keeps for parseLevelList.
//
// The sixteen lines are read and the file closed before any field is taken;
// there is no end-of-file test, so a file of fewer than sixteen lines fails
// with the read's code (fail::kInputPastEnd). Further lines are never read.
// A failure throws Failure (base/failure.h) with:
//   - the open, a read or the close fails: that operation's code;
//   - a numeric line too large for single precision: fail::kOverflow;
//   - an accent index of 31 or more, a board-type index of 17 or more:
//     fail::kSubscriptOutOfRange (the selector items have thirty positions);
//   - callersKept + 3 rounds to more than 32767: fail::kSubscriptOutOfRange
//     (the row store is indexed by 16-bit entry numbers);
//   - callersKept whose whole part is below 1 (0, a negative number, text
//     that reads as 0): fail::kIllegalFunctionCall; a fraction above 1 is
//     no failure (2.7 lists 2 callers);
//   - toneCount above kMaxToneCount: fail::kIllegalFunctionCall;
//   - lines 3 and 4 naming one file (FileSystem::namesSameFile: the same
//     path, or one file reached through links): fail::kBadFileName.
Settings loadSettings(FileSystem& files,
                      const std::string& path = kConfigFileName);

// The stored text of one configuration line (without its line end):
// everything from the first ";" dropped, then blanks removed at the right end.
// Leading blanks and every other character (tabs included) stay.
std::string storedText(std::string_view line);

// What parseLevelList read: the list, and the code of the failure that
// ended it early (0 when none did).
struct LevelListRead {
  LevelList entries{};
  int failure = 0;
};

// The ten numbers of a level list from the stored text of line 5 or 16: the
// items separated by blanks (blanks only; '5,10' is one item, reading as 5),
// in order, up to ten, up to and including the first one that reads as 0.
// Positions not filled hold 0. An item too large for single precision ends
// the reading there: the entries before it stay, and its code is reported in
// `failure`. Never throws.
LevelListRead parseLevelList(std::string_view stored);

}  // namespace callroll
