// Small fixtures shared by the bulletin tests: settings, caller cells and row
// bodies written out byte by byte, independent of the code under test.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "base/failure.h"
#include "bulletin/row_store.h"
#include "bulletin/writer.h"
#include "caller/caller_row.h"
#include "config/settings.h"
#include "platform/platform.h"
#include "support/caller_rows.h"

namespace callroll::testing {

inline Settings smallSettings() {
  Settings s;
  s.boardTitle = "Test BBS";
  s.plainBulletinPath = "last.txt";
  s.ansiBulletinPath = "last.ans";
  s.callersKept = 10;
  s.useBoardCode1 = true;
  s.boardCode1 = "@CLS@";
  s.boardCode2 = "%%";
  s.openingBreaks = 2;
  s.accentLetter = "B";
  return s;
}

inline CallerRow johnSmith() {
  return callerRowFor("John Smith", "Springfield, IL");
}

// The body that johnSmith() makes, position by position.
inline const std::string kJohnBody =
    "John Smith              \xB3 Springfield, IL    \xB3 Jan. 5\xB3  9:05a\xB3"
    " 2400\xB3   1 ";

inline const std::string kMaryBody =
    "Mary Jones              \xB3 Anytown            \xB3Sept.15\xB3 12:30p\xB3"
    " 14.4\xB3  12 ";

// A body for a numbered caller, in the layout of the bulletin.
inline std::string callerBody(const std::string& name) {
  std::string cell = name;
  cell.resize(24, ' ');
  return cell +
         "\xB3 Somewhere          \xB3 Mar.10\xB3 11:59p\xB3 9600\xB3   2 ";
}

// An ANSI row line as a bulletin holds it, without its line end.
inline std::string ansiRowLine(const std::string& colour,
                               const std::string& body) {
  return "\xBA \x1b[" + colour + "m" + body + " \x1b[0;36m\xBA";
}

// One pass of the bulletin as a run makes it, the local screen left out:
// its start, then its file.
inline void writePass(BulletinPass pass, const Settings& settings,
                      const CallerRow& row, RowStore* store, RowColour* colour,
                      FileSystem& files) {
  startPass(pass, colour);
  writeBulletin(pass, settings, row, *store, *colour, files);
}

// Runs `step` and returns the failure it reported, if any.
template <typename Step>
std::optional<Failure> failureOf(Step&& step) {
  try {
    std::forward<Step>(step)();
  } catch (const Failure& failure) {
    return failure;
  }
  return std::nullopt;
}

}  // namespace callroll::testing
