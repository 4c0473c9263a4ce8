// The caller's character sets and screen through the program itself: a
// Synchronet node's caller on the door's standard input and output (a
// pseudo-terminal whose master side plays the caller), with the options of
// a board that writes UTF-8 or a caller on a UTF-8 terminal of 24 rows.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "online/line_text.h"
#include "program/board_recipes.h"
#include "program/board_scenario_support.h"
#include "support/posix/pty.h"

namespace callroll {
namespace {

class CallerCharsetProgramTest : public BoardScenario {
 protected:
  // Writes the node's DOOR.SYS for `caller` with `lines` replaced, starts
  // the door with `options` before the recipe's arguments and answers every
  // prompt with `key`; returns what the caller's terminal got.
  std::string play(const std::vector<std::string>& options,
                   const std::string& caller,
                   const std::map<int, std::string>& lines,
                   const std::string& key = " ") {
    const BoardRecipe& synchronet = boardRecipes().front();
    std::vector<std::string> arguments = options;
    for (const std::string& a :
         prepare(synchronet, synchronet.stdioArguments, caller, 1))
      arguments.push_back(a);
    const fs::path drop = board.root() / "sbbs/node1/DOOR.SYS";
    writeWholeFile(drop, withLines(readWholeFile(drop), lines));
    Pty pty;
    const int slave = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave, 0);
    door = startDoor(start, arguments, console(), slave);
    ::close(slave);
    CallerSide side;
    side.fd = ::dup(pty.master());  // closed by the conversation
    return converse(side,
                    [&](CallerSide& s, std::string_view, int) { s.send(key); });
  }

  std::string ansi() const { return readWholeFile(board.ansiPath()); }
};

TEST_F(CallerCharsetProgramTest, AUtf8DropFileIsStoredWithTheCp437Letters) {
  const std::string caller = "J\xC3\xBCrgen \xC5\x81uczak";
  play({"--drop-charset", "utf-8"}, caller, {{11, "M\xC3\xBCnchen"}});
  const std::string name = "J\x81rgen Luczak";
  board.expectRecorded(name);
  for (const fs::path& path : {board.ansiPath(), board.plainPath()}) {
    const std::string file = readWholeFile(path);
    EXPECT_NE(file.find(name + std::string(24 - name.size(), ' ') +
                        "\xB3 M\x81nchen "),
              std::string::npos)
        << path;
    EXPECT_EQ(file.find("\xC3\xBC"), std::string::npos) << path;
  }
}

TEST_F(CallerCharsetProgramTest,
       AUtf8LineShowsTheBoxInUtf8WhileTheBulletinsKeepCp437) {
  const std::string shown = play({"--line-charset", "utf-8"}, "UTF CALLER", {});
  board.expectRecorded("UTF CALLER");
  const std::string file = ansi();
  EXPECT_EQ(shown, lineText(colourCallerReads(file), Charset::kUtf8));
  // Nothing but whole UTF-8 characters of code page 437's glyphs.
  EXPECT_EQ(utf8FromCp437(cp437FromUtf8(shown)), shown);
  EXPECT_NE(shown.find("\xE2\x95\x91 \x1b["), std::string::npos);  // an edge
  EXPECT_NE(file.find("\xBA \x1b["), std::string::npos);
  EXPECT_EQ(file.find("\xE2\x95"), std::string::npos);
  EXPECT_EQ(readWholeFile(board.plainPath()).find("\xE2\x95"),
            std::string::npos);
}

// The screen shows line n on row n after the clear: 23 lines, then the
// prompt on row 24.
TEST_F(CallerCharsetProgramTest,
       TwentyFourRowsKeepTheTitleHeadsAndCallerOnTheFirstScreen) {
  const std::string shown = play({"--rows", "24"}, "ROWS CALLER", {}, "s");
  board.expectRecorded("ROWS CALLER");
  EXPECT_EQ(shown, colourCallerReads(ansi(), 1, 23, 23));
  const std::string first = shown.substr(0, shown.find(kMorePrompt));
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 23);
  for (const char* seen : {"These are the last 45 Callers to visit",
                           "CallerName", "ROWS CALLER", "EARLIER CALLER 1 "})
    EXPECT_NE(first.find(seen), std::string::npos) << seen;
}

TEST_F(CallerCharsetProgramTest, AutoRowsTakeTheDropFilesPageLength) {
  const std::string shown =
      play({"--rows", "auto"}, "AUTO CALLER", {{21, "30"}});
  board.expectRecorded("AUTO CALLER");
  EXPECT_EQ(shown, colourCallerReads(ansi(), 0, 29, 29));
}

}  // namespace
}  // namespace callroll
