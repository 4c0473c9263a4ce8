// The sixteen-line configuration file "callroll.cfg" and the settings drawn
// from it.
#pragma once

#include <array>
#include <string>
#include <string_view>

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
  // Entries set aside for the row store: callersKept + 3 rounded to the
  // nearest whole number, a half to the even one; 0 to 32767.
  int rowStoreSize = 0;
};

// The thirty selector items from which the accent letter and the board type
// are picked; position n is kSelectorItems[n - 1].
extern const std::array<const char*, 30> kSelectorItems;

// The name of the configuration file, in the working directory.
inline constexpr const char* kConfigFileName = "callroll.cfg";

// Reads "callroll.cfg" into Settings. Runs in phase 100 under the handler in
// force (the configuration box), which the caller installs together with the
// phase mark; failures carry the phase mark in force.
//
// The sixteen lines are read and the file closed before any field is taken;
// there is no end-of-file test, so a file of fewer than sixteen lines fails
// with the read's code (fail::kInputPastEnd). Further lines are never read.
// Every failure of its own is raised through `control`:
//   - the open, a read or the close fails: that operation's code;
//   - a numeric line too large for single precision: fail::kOverflow;
//   - an accent index of 31 or more, a board-type index of 17 or more:
//     fail::kSubscriptOutOfRange (the selector items have thirty positions);
//   - callersKept + 3 rounds to more than 32767: fail::kSubscriptOutOfRange
//     (the row store is indexed by 16-bit entry numbers).
// A callersKept + 3 that rounds below 0 sets aside no entries and is no
// failure. Last, each level list is parsed under its own level-list skip
// (parseLevelList), so the skip of the second list is in force on return.
Settings loadSettings(FileSystem& files, FailureControl& control);

// The stored text of one configuration line (without its line end):
// everything from the first ";" dropped, then blanks removed at the right end.
// Leading blanks and every other character (tabs included) stay.
std::string storedText(std::string_view line);

// The ten numbers of a level list from the stored text of line 5 or 16: the
// items separated by blanks (blanks only; '5,10' is one item, reading as 5),
// in order, up to ten, up to and including the first one that reads as 0.
// Positions not filled hold 0. Installs the level-list skip and leaves it in
// force: an item too large for single precision ends the list there, the
// entries filled before it stay, and nothing is raised to the caller.
LevelList parseLevelList(std::string_view stored, FailureControl& control);

}  // namespace callroll
