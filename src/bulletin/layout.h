// The bulletin file layout: the codes, widths and sequences that the writer
// produces and the reader of the previous bulletin relies on. Both take them
// from here and nowhere else.
#pragma once

#include <string>
#include <string_view>

#include "base/codes.h"

namespace callroll {

enum class BulletinPass { kAnsi = 1, kPlain = 2 };

// Intensity (0 or 1 once advanced) and foreground (31 to 37 once advanced) of
// the new caller's row. The defaults are those set before the previous
// bulletin is read.
struct RowColour {
  int intensity = 1;
  int foreground = 34;
  bool operator==(const RowColour&) const = default;
};

namespace layout {
constexpr char kTopLeft = static_cast<char>(201);
constexpr char kDoubleLine = static_cast<char>(205);
constexpr char kTopRight = static_cast<char>(187);
constexpr char kEdge = static_cast<char>(186);
constexpr char kSeparatorLeft = static_cast<char>(199);
constexpr char kSingleLine = static_cast<char>(196);
constexpr char kSeparatorRight = static_cast<char>(182);
constexpr char kBottomLeft = static_cast<char>(200);
constexpr char kBottomRight = static_cast<char>(188);
constexpr char kDivider = static_cast<char>(179);
constexpr char kEsc = codes::kEsc;

constexpr int kBoxWidth = 75;         // border characters between the corners
constexpr int kAnsiPrefixLength = 9;  // code 186, blank, 7-byte row colour
constexpr int kBodyLength = 73;
// Positions (from 1) of the row colour inside an ANSI prefix.
constexpr int kIntensityPosition = 5;
constexpr int kForegroundPosition = 7;  // two digits: 7 and 8

constexpr std::string_view kHeaderText =
    "CallerName                Calling From         Date     Time   ";
// CALLROLL_VERSION is the project's version, given by the build.
constexpr std::string_view kVersion = CALLROLL_VERSION;
constexpr std::string_view kCreditText =
    " - keeps your board's roll of callers /";
constexpr std::string_view kLineEnd = codes::kLineEnd;
// The prefix of every row in the plain bulletin: code 186 and a blank.
constexpr std::string_view kPlainPrefix = "\xBA ";
}  // namespace layout

// The named sequences a bulletin is built from: ANSI values, or all empty but
// `clear` (FF) for the plain bulletin.
struct BulletinStyle {
  std::string clear, save, restore, accent, headerOn, headerOff, rowColour,
      reset, frame;

  static BulletinStyle ansi(std::string accent, const RowColour& colour);
  static BulletinStyle plain();
};

// ESC "[", the intensity digit, ";", the two-digit foreground, "m": 7 bytes
// for every colour that advanceRowColour (writer.h) can give.
std::string rowColourSequence(const RowColour& colour);

// The accent sequence for an accent letter, compared without regard to case;
// empty for "N" and for any text that is not one of A to M.
std::string accentSequence(std::string_view letter);

}  // namespace callroll
