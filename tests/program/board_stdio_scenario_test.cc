// The board recipes with the caller on standard input and output: each board
// writes its node's drop file as it does, starts the door with the recipe's
// command line, and hands it the caller's terminal, here a pseudo-terminal
// whose master side plays the caller.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "program/board_recipes.h"
#include "program/board_scenario_support.h"
#include "support/case_name.h"

namespace callroll {
namespace {

struct Terminal {
  int master = -1;
  int slave = -1;
  Terminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~Terminal() {
    if (slave >= 0) ::close(slave);
  }
};

class StdioScenario : public BoardScenario {
 protected:
  // Plays `recipe`'s board for a caller on node `node` and lets `answer`
  // answer the prompts; returns what the caller's terminal showed.
  std::string play(const BoardRecipe& recipe, const std::string& caller,
                   const Answer& answer, int node = 3) {
    std::vector<std::string> arguments =
        prepare(recipe, recipe.stdioArguments, caller, node);
    Terminal terminal;
    EXPECT_GE(terminal.slave, 0);
    door = startDoor(start, arguments, console(), terminal.slave);
    ::close(terminal.slave);
    terminal.slave = -1;
    CallerSide side;
    side.fd = terminal.master;
    return converse(side, answer);
  }

  std::string shownBulletin() const { return readWholeFile(board.ansiPath()); }
};

// --- Every board, its stdio method -----------------------------------------

class BoardStdioScenarioTest
    : public StdioScenario,
      public ::testing::WithParamInterface<BoardRecipe> {};

TEST_P(BoardStdioScenarioTest,
       ACallerWhoAnswersEveryPromptWithSpaceReadsTheWholeList) {
  const BoardRecipe& recipe = GetParam();
  std::string caller = std::string("CALLER OF ") + recipe.name;
  std::string shown =
      play(recipe, caller,
           [](CallerSide& side, std::string_view, int) { side.send(" "); });
  board.expectRecorded(caller);
  EXPECT_EQ(shown, colourCallerReads(shownBulletin()));
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardStdioScenarioTest,
                         ::testing::ValuesIn(boardRecipes()), CaseName());

// --- Keys at the MORE prompt -----------------------------------------------

struct KeyCase {
  const char* name;
  std::string key;  // the caller's answer to the first MORE prompt
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyScenarioTest : public StdioScenario,
                        public ::testing::WithParamInterface<KeyCase> {};

// The second prompt is answered with S: a key that the door took as two
// would answer the second prompt itself and go on to the end of the list.
TEST_P(KeyScenarioTest, OneKeyAtTheFirstPromptShowsOnePageThenSStops) {
  const BoardRecipe& synchronet = boardRecipes().front();
  std::string shown = play(synchronet, "KEY CALLER",
                           [&](CallerSide& side, std::string_view, int n) {
                             side.send(n == 1 ? GetParam().key : "s");
                           });
  board.expectRecorded("KEY CALLER");
  EXPECT_EQ(shown, colourCallerReads(shownBulletin(), 2));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyScenarioTest,
    ::testing::Values(
        KeyCase{"EnterAsCr", "\r"}, KeyCase{"EnterAsCrLf", "\r\n"},
        KeyCase{"EnterAsCrNul", std::string("\r\0", 2)}, KeyCase{"Space", " "},
        KeyCase{"LetterC", "c"}, KeyCase{"PageDownAnsiBbs", "\x1b[U"},
        KeyCase{"PageDownVt", "\x1b[6~"}, KeyCase{"PageUpVt", "\x1b[5~"},
        KeyCase{"HomeXterm", "\x1b[H"}, KeyCase{"EndVt", "\x1b[4~"},
        KeyCase{"EndSs3", "\x1bOF"}),
    CaseName());

TEST_F(StdioScenario,
       SAtTheFirstPromptStopsTheListAndCatchesThePlainBulletinUp) {
  std::string shown =
      play(boardRecipes().front(), "STOPPING CALLER",
           [](CallerSide& side, std::string_view, int) { side.send("s"); });
  board.expectRecorded("STOPPING CALLER");
  EXPECT_EQ(shown, colourCallerReads(shownBulletin(), 1));
}

TEST_F(StdioScenario, EnterAtEveryPromptReadsTheWholeList) {
  std::string shown =
      play(boardRecipes().front(), "ENTER CALLER",
           [](CallerSide& side, std::string_view, int) { side.send("\r"); });
  board.expectRecorded("ENTER CALLER");
  EXPECT_EQ(shown, colourCallerReads(shownBulletin()));
}

// 100 ms: two of the door's 50 ms waits for a key, the longest a hang-up can
// go unseen, and the exit phase's closing.
TEST_F(StdioScenario,
       HangingUpAtAPromptEndsTheDoorWithin100MsAndBothBulletinsWhole) {
  std::string shown =
      play(boardRecipes().front(), "HANGING CALLER",
           [](CallerSide& side, std::string_view, int) { side.hangUp(); });
  ASSERT_GT(hungUpAt, 0);
  EXPECT_LE(endedAt - hungUpAt, 100);
  board.expectRecorded("HANGING CALLER");
  std::string first = colourCallerReads(shownBulletin(), 1);
  EXPECT_EQ(shown,
            first.substr(0, first.find(kMorePrompt) + kMorePrompt.size()));
}

// Maximus's documentation shows COM0: on DOOR.SYS line 1, and ENiGMA½
// writes it for every caller: on the line the command line names the caller
// is remote whatever line 1 says, and reads the list there.
TEST_F(StdioScenario,
       ADropFileThatSaysComZeroIsACallerOnTheLineTheOptionNames) {
  BoardRecipe maximus;
  for (const BoardRecipe& r : boardRecipes())
    if (std::string(r.name) == "Maximus") maximus = r;
  maximus.lineOne = "COM0:";
  std::string shown =
      play(maximus, "REMOTE CALLER",
           [](CallerSide& side, std::string_view, int) { side.send(" "); });
  board.expectRecorded("REMOTE CALLER");
  EXPECT_EQ(shown, colourCallerReads(shownBulletin()));
}

}  // namespace
}  // namespace callroll
