// Many nodes recording their callers at once in one pair of bulletins, with
// the lock of the bulletins usable, unusable, or held by a node that is
// stopped: no caller is lost from either bulletin.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/bulletin_shape.h"
#include "support/posix/program.h"

namespace callroll {
namespace {

constexpr int kNodes = 20;

// One board of kNodes nodes, each with a working folder of its own (the
// configuration file has a fixed name), all keeping the list in the same
// pair of bulletins.
class LostCallersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(board / "bulletins");
    ansi = board / "bulletins" / "LASTCALL.ANS";
    plain = board / "bulletins" / "LASTCALL.ASC";
    for (int n = 1; n <= kNodes; ++n) {
      nodes.push_back(board / ("node" + std::to_string(n)));
      fs::create_directory(nodes.back());
    }
    setKept(40);
    before = callerNames("EARLIER CALLER ", 10);
    writeWholeFile(ansi, bulletinListing(BulletinPass::kAnsi, before));
    writeWholeFile(plain, bulletinListing(BulletinPass::kPlain, before));
  }

  void setKept(int count) {
    kept = count;
    for (const fs::path& node : nodes)
      writeWholeFile(node / "callroll.cfg",
                     sampleConfiguration({{3, plain.string()},
                                          {4, ansi.string()},
                                          {6, std::to_string(count)}}));
  }

  // Puts a caller of its own on every node given; returns their names.
  std::set<std::string> newCallers(const std::string& round,
                                   const std::vector<int>& which) {
    std::set<std::string> callers;
    for (int n : which) {
      std::string name = round + " NODE " + std::to_string(n);
      callers.insert(name);
      writeWholeFile(
          nodes[n - 1] / "DOOR.SYS",
          sampleDropFile(
              {{4, std::to_string(n)}, {10, name}, {20, n % 2 ? "GR" : "NG"}}));
    }
    return callers;
  }

  static std::vector<int> allNodes() {
    std::vector<int> all;
    for (int n = 1; n <= kNodes; ++n) all.push_back(n);
    return all;
  }

  // Starts the given nodes at once and waits for all of them.
  void runAtOnce(const std::vector<int>& which) {
    std::vector<pid_t> runs;
    for (int n : which) runs.push_back(start({nodes[n - 1]}));
    for (pid_t pid : runs) ASSERT_TRUE(finish(pid).endedByItself());
  }

  // Both bulletins hold `callers` on top, in any order, and under them the
  // list before as far as the bulletins have room; `before` becomes the new
  // list.
  void expectAllRecorded(const std::set<std::string>& callers) {
    Shape ansiShape = shapeOf(readWholeFile(ansi), BulletinPass::kAnsi);
    ASSERT_TRUE(ansiShape.complete) << ansiShape.fault;
    std::vector<std::string> names = ansiShape.names();
    size_t carried =
        std::min(before.size(), static_cast<size_t>(kept) - callers.size());
    ASSERT_EQ(names.size(), callers.size() + carried);
    EXPECT_EQ(
        std::set<std::string>(names.begin(), names.begin() + callers.size()),
        callers);
    EXPECT_EQ(
        std::vector<std::string>(names.begin() + callers.size(), names.end()),
        std::vector<std::string>(before.begin(), before.begin() + carried));
    Shape plainShape = shapeOf(readWholeFile(plain), BulletinPass::kPlain);
    ASSERT_TRUE(plainShape.complete) << plainShape.fault;
    EXPECT_EQ(plainShape.bodies, ansiShape.bodies);
    before = names;
  }

  // No node logged anything: each had a lock.
  void expectNoLogs() {
    for (const fs::path& node : nodes)
      EXPECT_FALSE(fs::exists(node / "Callroll.Err"))
          << node << ": " << readWholeFile(node / "Callroll.Err");
  }

  void fiveRoundsOfAllNodesAtOnce();

  Scratch board;
  fs::path ansi, plain;
  std::vector<fs::path> nodes;
  int kept = 0;
  std::vector<std::string> before;
};

// Five rounds of every node at once, each recording all callers, with no
// node logging anything: each had a lock, if not the first one then
// another that every node shares.
void LostCallersTest::fiveRoundsOfAllNodesAtOnce() {
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::set<std::string> callers =
        newCallers("ROUND " + std::to_string(round), allNodes());
    runAtOnce(allNodes());
    expectAllRecorded(callers);
    expectNoLogs();
  }
}

TEST_F(LostCallersTest, TwentyNodesAtOnceWithTheLockLoseNoCaller) {
  fiveRoundsOfAllNodesAtOnce();
}

// A folder where the lock file should be: no lock file can be made there.
TEST_F(LostCallersTest, TwentyNodesAtOnceWithAnUnusableLockFileLoseNoCaller) {
  fs::create_directory(ansi.string() + ".lck");
  fiveRoundsOfAllNodesAtOnce();
}

// True while another process holds the lock of the bulletins.
bool lockHeldElsewhere(const fs::path& lockFile) {
  int fd = open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);  // releases the lock when this process got it
  return held;
}

void pauseUs(long us) {
  struct timespec pause = {us / 1000000, (us % 1000000) * 1000};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// Node 1 is stopped while it holds the lock, for as long as the nineteen
// other nodes take: they wait for the lock as long as they wait and leave
// their callers pending; then node 1 goes on, and one more run takes them
// all in.
TEST_F(LostCallersTest, ANodeStoppedWhileHoldingTheLockLosesNoCaller) {
  // A long list keeps node 1 in its critical section long enough to stop
  // it there.
  constexpr int kLong = kSanitized ? 5000 : 30000;
  before = callerNames("EARLIER CALLER ", kLong - 1);
  writeWholeFile(ansi, bulletinListing(BulletinPass::kAnsi, before));
  writeWholeFile(plain, bulletinListing(BulletinPass::kPlain, before));
  setKept(kLong);
  const fs::path lockFile = ansi.string() + ".lck";
  writeWholeFile(lockFile, "");

  std::set<std::string> callers = newCallers("STALLED", {1});
  pid_t stalled = -1;
  for (int attempt = 1; attempt <= 20 && stalled < 0; ++attempt) {
    pid_t pid = start({nodes[0]});
    // Watch the lock until node 1 is seen holding it, or has ended.
    bool ended = false;
    int status = 0;
    while (!ended) {
      if (lockHeldElsewhere(lockFile)) {
        kill(pid, SIGSTOP);
        // kill returns before the node has stopped: wait until it has (or
        // has ended), so that the lock seen below is what the stopped node
        // holds.
        ended = waitpid(pid, &status, WUNTRACED) == pid && !WIFSTOPPED(status);
        break;
      }
      ended = waitpid(pid, &status, WNOHANG) == pid;
      pauseUs(100);
    }
    // Stopped before it let the lock go: that is the case to test.
    if (!ended && lockHeldElsewhere(lockFile)) {
      stalled = pid;
      break;
    }
    // It got through first; put the list back and try again.
    if (!ended) {
      kill(pid, SIGCONT);
      ASSERT_TRUE(finish(pid).endedByItself());
    } else {
      ASSERT_TRUE(WIFEXITED(status));
    }
    writeWholeFile(ansi, bulletinListing(BulletinPass::kAnsi, before));
    writeWholeFile(plain, bulletinListing(BulletinPass::kPlain, before));
  }
  ASSERT_GT(stalled, 0) << "node 1 was never stopped holding the lock";

  std::vector<int> others;
  for (int n = 2; n <= kNodes; ++n) others.push_back(n);
  std::set<std::string> more = newCallers("MEANWHILE", others);
  callers.insert(more.begin(), more.end());
  runAtOnce(others);
  EXPECT_TRUE(lockHeldElsewhere(lockFile));

  kill(stalled, SIGCONT);
  ASSERT_TRUE(finish(stalled).endedByItself());
  // The others left their callers pending, each saying so once; the next
  // run takes them in.
  for (int n : others) {
    std::string log = readWholeFile(nodes[n - 1] / "Callroll.Err");
    EXPECT_EQ(log.rfind("Error  24 at line # 400 \r\n(Caller left pending in " +
                            ansi.string() + ".pending.",
                        0),
              0u)
        << log;
    fs::remove(nodes[n - 1] / "Callroll.Err");
  }
  std::set<std::string> last = newCallers("CLEAN", {1});
  runAtOnce({1});
  callers.insert(last.begin(), last.end());
  expectAllRecorded(callers);
  expectNoLogs();
}

}  // namespace
}  // namespace callroll
