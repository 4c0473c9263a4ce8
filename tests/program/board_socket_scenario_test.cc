// The board recipes with the caller on an inherited TCP socket: the board
// accepts a telnet caller, writes the node's drop files (DOOR32.SYS with
// comm type 2 and the descriptor where its method needs one), and starts the
// door with that descriptor open. The caller is a scripted telnet client
// that negotiates on connect and reads the door's bytes as its terminal
// shows them.

#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "program/board_recipes.h"
#include "program/board_scenario_support.h"
#include "support/case_name.h"
#include "support/posix/loopback.h"

namespace callroll {
namespace {

// The descriptor on which the board hands the door the caller's socket.
constexpr int kDoorSocket = 5;

// What a telnet client sends as it connects: WILL TERMINAL-TYPE, WILL NAWS,
// DO ECHO, DO SUPPRESS-GO-AHEAD.
const std::string kClientNegotiation =
    "\xff\xfb\x18\xff\xfb\x1f\xff\xfd\x01\xff\xfd\x03";

// The telnet client's reading of what comes in: commands and option
// negotiation are the protocol's, IAC IAC is one 255; the rest is shown.
class TelnetReader {
 public:
  std::string operator()(std::string_view bytes) {
    std::string shown;
    for (unsigned char c : bytes) {
      switch (state_) {
        case State::kData:
          if (c == 255)
            state_ = State::kCommand;
          else
            shown.push_back(static_cast<char>(c));
          break;
        case State::kCommand:
          if (c == 255) {
            shown.push_back('\xff');
            state_ = State::kData;
          } else if (c >= 251 && c <= 254) {
            state_ = State::kOption;
          } else if (c == 250) {
            state_ = State::kSub;
          } else {
            state_ = State::kData;
          }
          break;
        case State::kOption:
          state_ = State::kData;
          break;
        case State::kSub:
          if (c == 255) state_ = State::kSubCommand;
          break;
        case State::kSubCommand:
          state_ = c == 240 ? State::kData : State::kSub;
          break;
      }
    }
    return shown;
  }

 private:
  enum class State { kData, kCommand, kOption, kSub, kSubCommand };
  State state_ = State::kData;
};

class SocketScenario : public BoardScenario {
 protected:
  std::string play(const BoardRecipe& recipe, const std::string& caller,
                   const Answer& answer, int node = 4) {
    std::vector<std::string> arguments =
        prepare(recipe, recipe.socketArguments, caller, node, kDoorSocket);
    // The board's end reaches the door as kDoorSocket alone.
    LoopbackConnection call;
    call.closeOnExec();
    CallerSide side;
    side.fd = call.takeClient();
    side.filter = TelnetReader();
    side.send(kClientNegotiation);
    door = startDoor(start, arguments, console(), -1, call.door(), kDoorSocket);
    call.closeDoor();
    return converse(side, answer);
  }

  const BoardRecipe& synchronet() const { return boardRecipes().front(); }
};

std::vector<BoardRecipe> socketRecipes() {
  std::vector<BoardRecipe> out;
  for (const BoardRecipe& r : boardRecipes())
    if (!r.socketArguments.empty()) out.push_back(r);
  return out;
}

class BoardSocketScenarioTest
    : public SocketScenario,
      public ::testing::WithParamInterface<BoardRecipe> {};

TEST_P(BoardSocketScenarioTest,
       ATelnetCallerWhoAnswersEveryPromptWithEnterReadsTheWholeList) {
  std::string caller = std::string("TELNET ") + GetParam().name;
  std::string shown =
      play(GetParam(), caller,
           [](CallerSide& side, std::string_view, int) { side.send("\r\n"); });
  board.expectRecorded(caller);
  EXPECT_EQ(shown, colourCallerReads(readWholeFile(board.ansiPath())));
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardSocketScenarioTest,
                         ::testing::ValuesIn(socketRecipes()), CaseName());

struct TelnetKeyCase {
  const char* name;
  std::string key;  // the answer to the first MORE prompt
};

void PrintTo(const TelnetKeyCase& c, std::ostream* os) { *os << c.name; }

class TelnetKeyTest : public SocketScenario,
                      public ::testing::WithParamInterface<TelnetKeyCase> {};

TEST_P(TelnetKeyTest, OneKeyAtTheFirstPromptShowsOnePageThenSStops) {
  std::string shown = play(synchronet(), "TELNET KEY CALLER",
                           [&](CallerSide& side, std::string_view, int n) {
                             side.send(n == 1 ? GetParam().key : "s");
                           });
  board.expectRecorded("TELNET KEY CALLER");
  EXPECT_EQ(shown, colourCallerReads(readWholeFile(board.ansiPath()), 2));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TelnetKeyTest,
    ::testing::Values(TelnetKeyCase{"EnterAsCr", "\r"},
                      TelnetKeyCase{"EnterAsCrLf", "\r\n"},
                      TelnetKeyCase{"EnterAsCrNul", std::string("\r\0", 2)},
                      TelnetKeyCase{"Space", " "},
                      // A command in the middle of the answer is no key.
                      TelnetKeyCase{"EnterAfterANegotiation",
                                    "\xff\xfd\x01\r\n"}),
    CaseName());

TEST_F(SocketScenario, SAtTheFirstPromptStopsTheListOfATelnetCaller) {
  std::string shown =
      play(synchronet(), "TELNET STOPPER",
           [](CallerSide& side, std::string_view, int) { side.send("s"); });
  board.expectRecorded("TELNET STOPPER");
  EXPECT_EQ(shown, colourCallerReads(readWholeFile(board.ansiPath()), 1));
}

// 100 ms: two of the door's 50 ms waits for a key and the exit phase.
TEST_F(SocketScenario, ATelnetCallerHangingUpAtAPromptEndsTheDoorWithin100Ms) {
  std::string shown =
      play(synchronet(), "TELNET HANGER",
           [](CallerSide& side, std::string_view, int) { side.hangUp(); });
  ASSERT_GT(hungUpAt, 0);
  EXPECT_LE(endedAt - hungUpAt, 100);
  board.expectRecorded("TELNET HANGER");
  std::string first = colourCallerReads(readWholeFile(board.ansiPath()), 1);
  EXPECT_EQ(shown,
            first.substr(0, first.find(kMorePrompt) + kMorePrompt.size()));
}

}  // namespace
}  // namespace callroll
