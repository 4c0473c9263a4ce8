// Many nodes of one board running the door at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "program/board_scenario_support.h"
#include "support/bulletin_shape.h"
#include "support/posix/program.h"

namespace callroll {
namespace {

// Sixteen nodes, each with a working folder of its own (the configuration
// file has a fixed name), all keeping the list in one pair of bulletins.
TEST(MultinodeTest, SixteenCallersAtOnceAreAllRecordedTwentyTimesOver) {
  constexpr int kNodes = 16;
  constexpr int kRounds = 20;
  constexpr size_t kKept = 40;
  Scratch board;
  const auto [ansi, plain, nodes] =
      sharedBulletins(board.path(), kNodes, kKept);
  std::vector<std::string> before = callerNames("EARLIER CALLER ", 10);
  writeWholeFile(ansi, bulletinListing(BulletinPass::kAnsi, before));
  writeWholeFile(plain, bulletinListing(BulletinPass::kPlain, before));

  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::set<std::string> callers;
    for (int n = 1; n <= kNodes; ++n) {
      std::string name =
          "ROUND " + std::to_string(round) + " NODE " + std::to_string(n);
      callers.insert(name);
      writeWholeFile(
          nodes[n - 1] / "DOOR.SYS",
          sampleDropFile(
              {{4, std::to_string(n)}, {10, name}, {20, n % 2 ? "GR" : "NG"}}));
    }
    std::vector<pid_t> runs;
    for (const fs::path& node : nodes) runs.push_back(start({node}));
    std::vector<Ending> endings;
    for (pid_t pid : runs) endings.push_back(finish(pid));
    for (const Ending& ending : endings) ASSERT_TRUE(ending.endedByItself());

    Shape ansiShape = shapeOf(readWholeFile(ansi), BulletinPass::kAnsi);
    ASSERT_TRUE(ansiShape.complete) << ansiShape.fault;
    std::vector<std::string> names = ansiShape.names();
    size_t carried = std::min(before.size(), kKept - kNodes);
    ASSERT_EQ(names.size(), kNodes + carried);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.begin() + kNodes),
              callers);
    EXPECT_EQ(
        std::vector<std::string>(names.begin() + kNodes, names.end()),
        std::vector<std::string>(before.begin(), before.begin() + carried));

    Shape plainShape = shapeOf(readWholeFile(plain), BulletinPass::kPlain);
    ASSERT_TRUE(plainShape.complete) << plainShape.fault;
    EXPECT_EQ(plainShape.bodies, ansiShape.bodies);
    for (const fs::path& node : nodes)
      EXPECT_FALSE(fs::exists(node / "Callroll.Err"))
          << readWholeFile(node / "Callroll.Err");
    before = names;
  }
}

// Eight nodes of one board sharing one door folder and one callroll.cfg:
// each node's run is given its own drop file on the command line.
TEST(SharedDoorFolderTest,
     EightNodesAtOnceThroughTheDropFileArgumentLoseNoCaller) {
  constexpr int kNodes = 8;
  constexpr int kRounds = 10;
  // Made once for all rounds, so each round adds to the list the last one left.
  ScenarioBoard board;
  std::vector<std::string> before = board.earlier;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::set<std::string> callers;
    std::vector<DoorProcess> doors;
    for (int node = 1; node <= kNodes; ++node) {
      std::string caller =
          "ROUND " + std::to_string(round) + " NODE " + std::to_string(node);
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
    // Taken by reference because the status is read from the door after the wait. The deadline is
    // counted afresh for each door, from when its turn comes.
    for (DoorProcess& door : doors) {
      door.finishBy(nowMs() + kScenarioDeadlineMs);
      ASSERT_TRUE(WIFEXITED(door.status)) << door.status;
    }

    Shape ansi = shapeOf(readWholeFile(board.ansiPath()), BulletinPass::kAnsi);
    ASSERT_TRUE(ansi.complete) << ansi.fault;
    std::vector<std::string> names = ansi.names();
    // The list grows by eight a round until it reaches 60; from 56 names it would go to 60, not
    // 64, with 52 carried over.
    ASSERT_EQ(names.size(), std::min<size_t>(60, before.size() + kNodes));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.begin() + kNodes),
              callers);
    EXPECT_EQ(
        firstDifference(
            std::vector<std::string>(names.begin() + kNodes, names.end()),
            std::vector<std::string>(before.begin(),
                                     before.begin() + (names.size() - kNodes))),
        "");
    Shape plain =
        shapeOf(readWholeFile(board.plainPath()), BulletinPass::kPlain);
    ASSERT_TRUE(plain.complete) << plain.fault;
    EXPECT_EQ(plain.bodies, ansi.bodies);
    EXPECT_FALSE(fs::exists(board.doorFolder() / "Callroll.Err"))
        << readWholeFile(board.doorFolder() / "Callroll.Err");
    // The runs were started in this folder, so a log written relative to it would land here rather
    // than beside the door.
    EXPECT_FALSE(fs::exists(board.root() / "Callroll.Err"));
    before = names;
  }
}

}  // namespace
}  // namespace callroll
