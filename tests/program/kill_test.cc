// Runs of the door killed at random moments, and the temporary files that
// killed runs leave.
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/bulletin_shape.h"
#include "support/posix/program.h"

namespace callroll {
namespace {

// The callers a long list keeps: enough that writing it takes a while.
constexpr int kKept = kSanitized ? 5000 : 30000;

// A board whose bulletins list kKept - 1 earlier callers, kKept kept.
class LongListBoardTest : public ScratchBoardTest {
 protected:
  void SetUp() override {
    ScratchBoardTest::SetUp();
    writeWholeFile(
        board() / "callroll.cfg",
        sampleConfiguration({{6, std::to_string(kKept)}, {13, "N"}}));
    list = callerNames("EARLIER CALLER ", kKept - 1);
    writeWholeFile(board() / "LASTCALL.ANS",
                   bulletinListing(BulletinPass::kAnsi, list));
    writeWholeFile(board() / "LASTCALL.ASC",
                   bulletinListing(BulletinPass::kPlain, list));
  }

  std::vector<std::string> list;
};

// The long list's board killed at random moments of run after run: the
// bulletins are always whole, each is its old version or the new one, and
// the next run reads the list on.
class KillTest : public LongListBoardTest {};

TEST_F(KillTest, KilledRunsNeverLeaveATornBulletin) {
  constexpr int kKills = 20;
  std::string oldAnsi = readWholeFile(board() / "LASTCALL.ANS");
  std::string oldPlain = readWholeFile(board() / "LASTCALL.ASC");

  // How long one run takes here sets the span the kills fall in.
  struct timespec begin, end;
  clock_gettime(CLOCK_MONOTONIC, &begin);
  writeWholeFile(board() / "DOOR.SYS", sampleDropFile({{10, "TIMED CALLER"}}));
  ASSERT_TRUE(run().endedByItself());
  clock_gettime(CLOCK_MONOTONIC, &end);
  long spanUs = (end.tv_sec - begin.tv_sec) * 1000000L +
                (end.tv_nsec - begin.tv_nsec) / 1000;
  list.insert(list.begin(), "TIMED CALLER");
  list.resize(kKept);
  oldAnsi = readWholeFile(board() / "LASTCALL.ANS");
  oldPlain = readWholeFile(board() / "LASTCALL.ASC");

  unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(0, spanUs + spanUs / 4);
  for (int round = 1; round <= kKills + 1; ++round) {
    SCOPED_TRACE("run " + std::to_string(round));
    std::string caller = "CALLER " + std::to_string(round);
    writeWholeFile(board() / "DOOR.SYS", sampleDropFile({{10, caller}}));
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
    std::string ansi = readWholeFile(board() / "LASTCALL.ANS");
    if (ansi != oldAnsi) {
      Shape shape = shapeOf(ansi, BulletinPass::kAnsi);
      ASSERT_TRUE(shape.complete) << shape.fault;
      ASSERT_EQ(firstDifference(shape.names(), grown), "");
      list = grown;
      oldAnsi = ansi;
    }
    std::string plain = readWholeFile(board() / "LASTCALL.ASC");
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

// Temporary files that killed runs leave: a later run removes those whose
// writer is gone, under the lock, and leaves a running writer's alone.
// The names in `folder` that start with a dot (the temporary files).
std::vector<std::string> temporariesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.front() == '.') names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string hostName() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return std::string(host, ::strnlen(host, 64));
}

class StaleTemporaryTest : public LongListBoardTest {};

TEST_F(StaleTemporaryTest, KilledRunsLeaveNoneBehindTheNextRun) {
  constexpr int kKills = 5;

  int left = 0;
  for (int kill = 1; kill <= kKills; ++kill) {
    pid_t pid = start({board()});
    // Killed as soon as its temporary file is there.
    for (int tries = 0; tries < 20000 && temporariesIn(board()).empty();
         ++tries)
      ::usleep(500);
    ::kill(pid, SIGKILL);
    finish(pid);
    left = std::max(left, static_cast<int>(temporariesIn(board()).size()));
  }
  ASSERT_GT(left, 0) << "no kill fell while a temporary file was there";

  // A running writer's temporary file (this test's own process id) stays.
  std::string running = ".LASTCALL.ANS." + hostName() + "." +
                        std::to_string(::getpid()) + ".Abc123";
  writeWholeFile(board() / running, "part");
  ASSERT_TRUE(run().endedByItself());
  EXPECT_EQ(temporariesIn(board()), std::vector<std::string>{running});
  Shape ansi =
      shapeOf(readWholeFile(board() / "LASTCALL.ANS"), BulletinPass::kAnsi);
  EXPECT_TRUE(ansi.complete) << ansi.fault;
}

}  // namespace
}  // namespace callroll
