// The new caller's fixed-width cells, and the arrival signal.
#pragma once

#include <string>
#include <string_view>

#include "base/failure.h"
#include "caller/drop_file.h"
#include "platform/platform.h"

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

// Every byte a caller could use to reach a terminal or the bulletin reader
// (below 32, 127, 200 and 255) becomes "?", byte for byte, so widths stay.
// Byte 200 would otherwise let a row pass for the bottom border of the list.
std::string sanitizeCell(std::string_view text);

// ' Jan. 5', 'Sept.15': the month text (four characters), ".", and the day,
// right-aligned in two. Month 1 to 12, day 1 to 31; others are held to the
// nearest of 1 to 12 and 0 to 99, so the text stays seven characters.
std::string formatDateCell(int month, int day);

// 12-hour time with "a" or "p", right-aligned in six: ' 9:05a', '12:05a'
// (just after midnight), '12:30p', '11:59p'. Hour 0 to 23, minute 0 to 59.
std::string formatTimeCell(int hour, int minute);

// Forms the row from the drop file, the two selectors and the time.
//
// The name, the location and the drop-file values behind both extra cells
// pass through sanitizeCell first; nothing else about them changes (no
// trimming, no case change). Each selector is compared for numeric equality
// with 2, 3 and 4:
//   first column:  2 "Baud"/"Lockd"; 3 "D/ls"/blank + downloads; 4 "U/ls"/
//                  blank + uploads; 1 or below "Baud"/the formatted rate;
//                  any other "Baud"/connectRate as it stands.
//   second column: 2 "Levl"/securityLevel; 3 "U/ls"/uploads; 4 "D/ls"/
//                  downloads; any other "Node"/node.
// The first cell puts one blank before a value shorter than four characters
// and is then filled or cut to five; the second centres a value of one to
// three characters (leading blanks dropped) in four, and cuts a longer one.
//
// The formatted rate: a rate that reads as 9600 or less is a blank and the
// text as it stands (' 2400', ' 0', and five blanks for an empty rate). Above
// 9600, a text of exactly five digits gives a blank, its first two digits, "."
// and its third (' 14.4', ' 28.8'). Any other text above 9600 (115200, or a
// five-digit rate written with a blank in front, ' 14400') is shown from its
// value: thousands cut to one decimal and right-aligned in five below one
// million ('115.2', '230.4', ' 14.4', '  9.7' for '9700.5'), whole thousands
// and "k" below ten million ('1000k'), and "*****" beyond.
//
// A rate text too large for single precision throws Failure with
// fail::kOverflow; nothing else fails.
CallerRow buildCallerRow(const DropInfo& drop, float extra1Selector,
                         float extra2Selector, const ClockTime& now);

// Clears the local screen; then, when `toneCount` is above 0, starts a
// counter at toneCount + 5 and, while it is above 0, sounds a pair of tones
// (3000 Hz, then 3600 Hz, half a clock tick each) and takes 1 off it: a count
// of 1 gives six pairs, 1.5 seven, 0 or below none. A counter too large for
// single precision to step down by 1 stops after one pair rather than never.
// A console failure throws Failure with its code and ends the signal there.
void signalArrival(Console& console, float toneCount);

}  // namespace callroll
