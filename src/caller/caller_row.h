// The new caller's fixed-width cells, and the arrival signal.
#pragma once

#include <string>

#include "caller/drop_file.h"
#include "platform/platform.h"
#include "run/failure.h"

namespace callroll {

// Every field has exactly the width noted.
struct CallerRow {
  std::string nameCell;      // 24
  std::string fromCell;      // 19
  std::string dateCell;      // 7, e.g. " Jan. 5"
  std::string timeCell;      // 6, e.g. " 9:05a"
  std::string extra1Header;  // 4
  std::string extra1Cell;    // 5
  std::string extra2Header;  // 4
  std::string extra2Cell;    // 4
  bool operator==(const CallerRow&) const = default;
};

// Every byte a caller could use to reach a terminal or the bulletin reader (below
// 32, 127, 200 and 255) becomes "?", byte for byte, so widths stay.
std::string sanitizeCell(std::string_view text);

std::string formatDateCell(int month, int day);
std::string formatTimeCell(int hour, int minute);

// Forms the row from the drop file, the two selectors and the time. A
// selector too large for single precision is impossible here (it is a float
// already); a rate text too large raises fail::kOverflow through `control`.
CallerRow buildCallerRow(const DropInfo& drop, float extra1Selector,
                         float extra2Selector, const ClockTime& now,
                         FailureControl& control);

// Clears the local screen and sounds count + 5 pairs of tones (3000 Hz then
// 3600 Hz, half a tick each) when `toneCount` is above 0. Console failures
// are raised through `control`.
void signalArrival(Console& console, FailureControl& control, float toneCount);

}  // namespace callroll
