// Temporary files that killed runs leave: a later run removes those whose
// writer is gone, under the lock, and leaves a running writer's alone.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "run/reliability_support.h"

namespace callroll {
namespace {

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

class StaleTemporaryTest : public ScratchBoardTest {};

TEST_F(StaleTemporaryTest, KilledRunsLeaveNoneBehindTheNextRun) {
  constexpr int kKept = kSanitized ? 5000 : 30000;
  constexpr int kKills = 5;
  spit(board() / "callroll.cfg",
       sampleConfiguration({{6, std::to_string(kKept)}, {13, "N"}}));
  std::vector<std::string> list = callerNames("EARLIER CALLER ", kKept - 1);
  spit(board() / "LASTCALL.ANS", bulletinListing(BulletinPass::kAnsi, list));
  spit(board() / "LASTCALL.ASC", bulletinListing(BulletinPass::kPlain, list));

  int left = 0;
  for (int kill = 1; kill <= kKills; ++kill) {
    pid_t pid = start({board()});
    // Killed as soon as its temporary file is there.
    for (int tries = 0; tries < 20000 && temporariesIn(board()).empty(); ++tries)
      ::usleep(500);
    ::kill(pid, SIGKILL);
    finish(pid);
    left = std::max(left, static_cast<int>(temporariesIn(board()).size()));
  }
  ASSERT_GT(left, 0) << "no kill fell while a temporary file was there";

  // A running writer's temporary file (this test's own process id) stays.
  std::string running = ".LASTCALL.ANS." + hostName() + "." +
                        std::to_string(::getpid()) + ".Abc123";
  spit(board() / running, "part");
  ASSERT_TRUE(run().endedByItself());
  EXPECT_EQ(temporariesIn(board()), std::vector<std::string>{running});
  Shape ansi = shapeOf(slurp(board() / "LASTCALL.ANS"), BulletinPass::kAnsi);
  EXPECT_TRUE(ansi.complete) << ansi.fault;
}

}  // namespace
}  // namespace callroll
