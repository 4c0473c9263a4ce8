// Eight nodes of one board sharing one door folder and one callroll.cfg:
// each node's run is given its own drop file on the command line.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "program/board_scenario_support.h"

namespace callroll {
namespace {

TEST(SharedDoorFolderTest, EightNodesAtOnceThroughTheDropFileArgumentLoseNoCaller) {
  constexpr int kNodes = 8;
  constexpr int kRounds = 10;
  ScenarioBoard board;
  std::vector<std::string> before = board.earlier;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::set<std::string> callers;
    std::vector<DoorProcess> doors;
    for (int node = 1; node <= kNodes; ++node) {
      std::string caller = "ROUND " + std::to_string(round) + " NODE " +
                           std::to_string(node);
      callers.insert(caller);
      fs::path drop =
          board.root() / ("node" + std::to_string(node)) / "DOOR.SYS";
      // Local log-ons: the list goes to each node's local screen, which has
      // no keyboard, so no run waits.
      board.writeDropFile(drop, "COM0:", caller, node, false);
    }
    // Every node starts the door from the board's folder, not the door's.
    for (int node = 1; node <= kNodes; ++node)
      doors.push_back(startDoor(
          board.root(),
          {"-c", board.configPath().string(),
           (board.root() / ("node" + std::to_string(node)) / "DOOR.SYS")
               .string()},
          board.root() / ("console" + std::to_string(node) + ".out")));
    for (DoorProcess& door : doors) {
      door.finishBy(scenarioNowMs() + kScenarioDeadlineMs);
      ASSERT_TRUE(WIFEXITED(door.status)) << door.status;
    }

    Shape ansi = shapeOf(slurp(board.ansiPath()), BulletinPass::kAnsi);
    ASSERT_TRUE(ansi.complete) << ansi.fault;
    std::vector<std::string> names = ansi.names();
    ASSERT_EQ(names.size(), std::min<size_t>(60, before.size() + kNodes));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.begin() + kNodes),
              callers);
    EXPECT_EQ(firstDifference(
                  std::vector<std::string>(names.begin() + kNodes, names.end()),
                  std::vector<std::string>(before.begin(),
                                           before.begin() + (names.size() -
                                                             kNodes))),
              "");
    Shape plain = shapeOf(slurp(board.plainPath()), BulletinPass::kPlain);
    ASSERT_TRUE(plain.complete) << plain.fault;
    EXPECT_EQ(plain.bodies, ansi.bodies);
    EXPECT_FALSE(fs::exists(board.doorFolder() / "Callroll.Err"))
        << slurp(board.doorFolder() / "Callroll.Err");
    EXPECT_FALSE(fs::exists(board.root() / "Callroll.Err"));
    before = names;
  }
}

}  // namespace
}  // namespace callroll
