// Bulletin lines read as an ANSI screen shows them: the text, and the
// colour each piece of it stands in. Only the sequences of the SGR command
// (ESC "[" ... "m") change anything; every other sequence takes no room.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/codes.h"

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
  // The same text as it stands between the sequences: piece(text, colour)
  // for each piece, none empty, neighbours of one colour not joined.
  template <class Piece>
  void readPieces(std::string_view line, Piece&& piece);
  const CellColour& colour() const { return colour_; }
  // Takes the parameters of an SGR sequence (what stands between ESC "["
  // and "m"), as readPieces does for each.
  void apply(std::string_view parameters);
  // Goes on from `colour`, as if the sequences that left it had been taken.
  void resume(const CellColour& colour) { colour_ = colour; }

 private:
  void parse(std::string_view parameters);
  // The last few sequences taken, with the colour before and after each: a
  // bulletin repeats the same few on every row.
  struct Taken {
    char parameters[8] = {};
    size_t size = sizeof parameters + 1;
    CellColour before, after;
  };
  Taken taken_[4];
  size_t nextTaken_ = 0;
  CellColour colour_;
};

namespace ansi_scan {

// Where the sequence whose parameters start at `from` ends: the index of its
// final byte (one of "@" to "~"), or text.size() when the text ends first.
inline size_t finalByteAt(std::string_view text, size_t from) {
  while (from < text.size() && !(text[from] >= '@' && text[from] <= '~'))
    ++from;
  return from;
}

// Calls text(piece) for the text between the sequences (never empty) and
// sequence(command, parameters) for each whole sequence.
template <class Text, class Sequence>
void scan(std::string_view line, Text&& text, Sequence&& sequence) {
  size_t i = 0;
  while (i < line.size()) {
    size_t esc = line.find(codes::kEsc, i);
    if (esc == std::string_view::npos) esc = line.size();
    if (esc > i) text(line.substr(i, esc - i));
    if (esc == line.size()) return;
    if (esc + 1 >= line.size() || line[esc + 1] != '[') {
      i = esc + 1;
      continue;
    }
    const size_t end = finalByteAt(line, esc + 2);
    if (end == line.size()) return;
    sequence(line[end], line.substr(esc + 2, end - esc - 2));
    i = end + 1;
  }
}

}  // namespace ansi_scan

template <class Piece>
void AnsiScreen::readPieces(std::string_view line, Piece&& piece) {
  ansi_scan::scan(
      line, [&](std::string_view text) { piece(text, colour_); },
      [&](char command, std::string_view parameters) {
        if (command == 'm') apply(parameters);
      });
}

// The line's text without its escape sequences (as AnsiScreen::read drops
// them).
std::string withoutSequences(std::string_view line);

// The same text written at `out`, which has room for the line; returns the
// end of what it wrote.
inline char* putWithoutSequences(std::string_view line, char* out) {
  ansi_scan::scan(
      line,
      [&](std::string_view piece) {
        std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
      },
      [](char, std::string_view) {});
  return out;
}

}  // namespace callroll
