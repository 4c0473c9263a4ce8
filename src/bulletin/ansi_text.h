// Bulletin lines read as an ANSI screen shows them: the text, and the
// colour each piece of it stands in. Only the sequences of the SGR command
// (ESC "[" ... "m") change anything; every other sequence takes no room.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace callroll {

// The colour of a character: foreground and background in ANSI order (0
// black, 1 red, 2 green, 3 brown, 4 blue, 5 magenta, 6 cyan, 7 grey) and the
// intensity that makes the foreground one of the eight bright colours.
struct CellColour {
  int foreground = 7;
  int background = 0;
  bool bright = false;
  // The colour of the text among the sixteen: 0 to 7, or 8 to 15 when bright.
  int shownForeground() const { return foreground + (bright ? 8 : 0); }
  bool operator==(const CellColour&) const = default;
};

struct ColouredText {
  CellColour colour;
  std::string text;  // code page 437, without escape sequences
  bool operator==(const ColouredText&) const = default;
};

// Reads lines in order, the colour carrying from one line to the next as on
// a screen. An SGR parameter 0 (or none) resets to grey on black, 1 and 22
// set and clear the intensity, 30 to 37 and 39 the foreground, 40 to 47 and
// 49 the background; other parameters change nothing. A sequence is ESC "["
// and bytes up to the first one from "@" to "~"; an ESC without "[" and a
// sequence cut off by the end of the line are dropped.
class AnsiScreen {
 public:
  // The line's text in runs of one colour, neighbours of the same colour
  // joined; none for a line without text.
  std::vector<ColouredText> read(std::string_view line);
  const CellColour& colour() const { return colour_; }

 private:
  void apply(std::string_view parameters);
  CellColour colour_;
};

// The line's text without its escape sequences (as AnsiScreen::read drops
// them).
std::string withoutSequences(std::string_view line);

}  // namespace callroll
