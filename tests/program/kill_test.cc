// Runs of the door killed at random moments.
#include <errno.h>
#include <signal.h>
#include <time.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "run/reliability_support.h"

namespace callroll {
namespace {

// A board whose list is long enough that writing it takes a while, killed at
// random moments of run after run: the bulletins are always whole, each is
// its old version or the new one, and the next run reads the list on.
class KillTest : public ScratchBoardTest {};

TEST_F(KillTest, KilledRunsNeverLeaveATornBulletin) {
  constexpr int kKept = kSanitized ? 5000 : 30000;
  constexpr int kKills = 20;
  spit(board() / "callroll.cfg",
       sampleConfiguration({{6, std::to_string(kKept)}, {13, "N"}}));
  std::vector<std::string> list = callerNames("EARLIER CALLER ", kKept - 1);
  std::string oldAnsi = bulletinListing(BulletinPass::kAnsi, list);
  std::string oldPlain = bulletinListing(BulletinPass::kPlain, list);
  spit(board() / "LASTCALL.ANS", oldAnsi);
  spit(board() / "LASTCALL.ASC", oldPlain);

  // How long one run takes here sets the span the kills fall in.
  struct timespec begin, end;
  clock_gettime(CLOCK_MONOTONIC, &begin);
  spit(board() / "DOOR.SYS", sampleDropFile({{10, "TIMED CALLER"}}));
  ASSERT_TRUE(run().endedByItself());
  clock_gettime(CLOCK_MONOTONIC, &end);
  long spanUs = (end.tv_sec - begin.tv_sec) * 1000000L +
                (end.tv_nsec - begin.tv_nsec) / 1000;
  list.insert(list.begin(), "TIMED CALLER");
  list.resize(kKept);
  oldAnsi = slurp(board() / "LASTCALL.ANS");
  oldPlain = slurp(board() / "LASTCALL.ASC");

  unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(0, spanUs + spanUs / 4);
  for (int round = 1; round <= kKills + 1; ++round) {
    SCOPED_TRACE("run " + std::to_string(round));
    std::string caller = "CALLER " + std::to_string(round);
    spit(board() / "DOOR.SYS", sampleDropFile({{10, caller}}));
    pid_t pid = start({board()});
    if (round <= kKills) {
      long us = moment(random);
      struct timespec pause = {us / 1000000, (us % 1000000) * 1000};
      while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
      }
      kill(pid, SIGKILL);
      finish(pid);
    } else {
      // The last run is left to finish: it reads the list the kills left.
      ASSERT_TRUE(finish(pid).endedByItself());
    }

    std::vector<std::string> grown = list;
    grown.insert(grown.begin(), caller);
    grown.resize(kKept);
    std::string ansi = slurp(board() / "LASTCALL.ANS");
    if (ansi != oldAnsi) {
      Shape shape = shapeOf(ansi, BulletinPass::kAnsi);
      ASSERT_TRUE(shape.complete) << shape.fault;
      ASSERT_EQ(firstDifference(shape.names(), grown), "");
      list = grown;
      oldAnsi = ansi;
    }
    std::string plain = slurp(board() / "LASTCALL.ASC");
    if (plain != oldPlain) {
      Shape shape = shapeOf(plain, BulletinPass::kPlain);
      ASSERT_TRUE(shape.complete) << shape.fault;
      ASSERT_EQ(firstDifference(shape.names(), list), "");
      oldPlain = plain;
    }
    ASSERT_FALSE(fs::exists(board() / "Callroll.Err"));
  }
  EXPECT_EQ(list.front(), "CALLER " + std::to_string(kKills + 1));
}

}  // namespace
}  // namespace callroll
