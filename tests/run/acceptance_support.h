// What the whole-run tests share: the bytes the door's documentation lays
// down for both bulletins and the line, a configuration with a board
// operator's comments, and a fixture that runs the door on the fake.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bulletin/layout.h"
#include "platform/fake/platform.h"
#include "run/run.h"
#include "support/board_files.h"

namespace callroll {

inline const std::string kEsc = "\x1b";
inline const std::string kCrLf = "\r\n";
inline const std::string kFarewell = " \r\n\r\r";

// The box characters by their code-page-437 codes.
inline const std::string kEdge = "\xBA";     // 186
inline const std::string kDivider = "\xB3";  // 179
inline const std::string kTopBorder = "\xC9" + std::string(75, '\xCD') + "\xBB";
inline const std::string kSeparator = "\xC7" + std::string(75, '\xC4');
inline const std::string kBottomBorder =
    "\xC8" + std::string(75, '\xCD') + "\xBC";

inline const std::string kFrame = kEsc + "[0;36m";
inline const std::string kReset = kEsc + "[0m";
// Accent index 4 picks the letter "d": bright green.
inline const std::string kAccentD = kEsc + "[1;32;40m";
inline const std::string kHeaderText =
    "CallerName                Calling From         Date     Time   ";

inline const std::string kMore = "MORE;(S)top,  or Continue.. ";
inline const std::string kEnd =
    "                 End of list,  Press ENTER/SPACE to Continue.. ";

// JOHN DOE of SPRINGFIELD on 5 January at 9:05, at 2400 bps on node 1.
inline const std::string kJohnBody =
    std::string("JOHN DOE                ") + kDivider +
    " SPRINGFIELD        " + kDivider + " Jan. 5" + kDivider + "  9:05a" +
    kDivider + " 2400" + kDivider + "   1 ";
// MARY ROE of SHELBYVILLE on 15 September at 13:07, at 14400 bps on node 12.
inline const std::string kMaryBody =
    std::string("MARY ROE                ") + kDivider +
    " SHELBYVILLE        " + kDivider + "Sept.15" + kDivider + "  1:07p" +
    kDivider + " 14.4" + kDivider + "  12 ";

// The title text of a bulletin of `rows` rows (one digit) on "Main Board":
// 49 characters, centred to 71 with 11 blanks on each side.
inline std::string titleText(int rows) {
  return std::string(11, ' ') + "These are the last " + std::to_string(rows) +
         " Callers to visit  Main Board" + std::string(11, ' ');
}

// The credit wording is the program's own; only its closing " /" is fixed.
inline std::string creditText() { return std::string(layout::kCreditText); }

// The ANSI bulletin with board code 5,16, accent D, `breaks` line ends after
// the opening line, the new caller's colour and body, and the carried row
// lines (without line ends).
inline std::string ansiBulletin(int breaks, const std::string& colour,
                                const std::string& body,
                                const std::vector<std::string>& carried = {}) {
  std::string out =
      kEsc + "[2J" + kEsc + "[s\x05\x10" + kEsc + "[u" + std::string(11, ' ');
  for (int i = 0; i < breaks; ++i) out += kCrLf;
  const int rows = 1 + static_cast<int>(carried.size());
  out += kAccentD + " / " + titleText(rows) + " " + kAccentD + "\\" + kReset +
         kCrLf;
  out += kFrame + kTopBorder + kCrLf;
  out += kEdge + " " + kEsc + "[30;47m" + kHeaderText + "Baud  Node" + kEsc +
         "[0;40m " + kFrame + kEdge + kCrLf;
  out += kFrame + kSeparator + kFrame + "\xB6" + kCrLf;
  out += kEdge + " " + kEsc + "[" + colour + "m" + body + " " + kFrame + kEdge +
         kCrLf;
  for (const std::string& row : carried) out += row + kCrLf;
  out += kBottomBorder + kReset + kCrLf;
  out += kAccentD + " \\ CALLROLL " + CALLROLL_VERSION + creditText() + kReset +
         kCrLf;
  out += kCrLf;
  return out;
}

inline std::string ansiRow(const std::string& colour, const std::string& body) {
  return kEdge + " " + kEsc + "[" + colour + "m" + body + " " + kFrame + kEdge;
}

inline std::string plainBulletin(int breaks,
                                 const std::vector<std::string>& bodies) {
  std::string out = "\x05\x10\f";
  for (int i = 0; i < breaks; ++i) out += kCrLf;
  out += " / " + titleText(static_cast<int>(bodies.size())) + " \\" + kCrLf;
  out += kTopBorder + kCrLf;
  out += kEdge + " " + kHeaderText + "Baud  Node " + kEdge + kCrLf;
  out += kSeparator + "\xB6" + kCrLf;
  for (const std::string& body : bodies)
    out += kEdge + " " + body + " " + kEdge + kCrLf;
  out += kBottomBorder + kCrLf;
  out += " \\ CALLROLL 3.0" + creditText() + kCrLf;
  out += kCrLf;
  return out;
}

// The lines of a file as a showing reads them, without their line ends.
inline std::vector<std::string> linesOf(const std::string& file) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = file.find(kCrLf, start)) != std::string::npos;
       start = end + 2)
    lines.push_back(file.substr(start, end - start));
  return lines;
}

// The sixteen lines of "callroll.cfg" (or only the first `count`), each with
// a comment where a board's operator would write one.
inline std::string configuration(std::map<int, std::string> lines = {},
                                 int count = 16) {
  std::map<int, std::string> all = {{1, "BBS\\Main Board"},
                                    {2, "DOOR.SYS"},
                                    {3, std::string(kPlain) + " ; plain"},
                                    {4, kAnsi},
                                    {5, "10 11"},
                                    {6, "20   ; callers kept"},
                                    {7, "1"},
                                    {8, "1"},
                                    {9, "1"},
                                    {10, "y"},
                                    {11, "1"},
                                    {12, "4"},
                                    {13, "N"},
                                    {14, "N"},
                                    {15, "1"},
                                    {16, "99"}};
  return numberedFile(all, lines, count);
}

inline const std::map<int, std::string> kRemote = {{1, "COM2:"}};

class AcceptanceTest : public ::testing::Test {
 protected:
  AcceptanceTest() {
    fake.files["callroll.cfg"] = configuration();
    fake.files["DOOR.SYS"] = dropFile();
    fake.time = ClockTime{1, 5, 9, 5};
    // A UART at 2F8 hex: carrier, DSR and CTS present; DTR clear, RTS and
    // OUT2 set.
    fake.registers[766] = {0xB0};
    fake.registers[764] = {0x0A};
  }

  void run() { callroll::Run(fake.platform()).execute(); }

  bool touched(const std::string& prefix) const {
    for (const auto& e : fake.events)
      if (e.rfind(prefix, 0) == 0) return true;
    return false;
  }

  std::vector<std::string> lastEvents(size_t n) const {
    if (fake.events.size() < n) return fake.events;
    return std::vector<std::string>(fake.events.end() - n, fake.events.end());
  }

  std::string firstConsoleEvent() const {
    for (const auto& e : fake.events)
      if (e.rfind("console.", 0) == 0) return e;
    return "";
  }

  FakePlatform fake;
};

// A previous ANSI bulletin: a head, the separator, the given lines, and the
// bottom border unless the file is cut short.
inline std::string previousBulletin(const std::vector<std::string>& rows,
                                    bool bordered = true) {
  std::string out = "old head" + kCrLf + kSeparator + "\xB6" + kCrLf;
  for (const std::string& row : rows) out += row + kCrLf;
  if (!bordered) return out;
  return out + kBottomBorder + kCrLf + "old credit" + kCrLf + kCrLf;
}

}  // namespace callroll
