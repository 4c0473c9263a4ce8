// The door on a file system that refuses flock(), through the real program
// (a seccomp filter makes every flock fail, so the lock is the dot lock of
// the .lck.own file): a SIGHUP storm with the nodes' clocks 300 s ahead of
// the file system's, and a holder stopped past the age rule, lose no
// caller; an own file no door made is taken over at once, one of a live
// holder elsewhere leaves the caller pending with code 24, and another
// user's left over in a sticky folder is named at once.
#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/paths.h"
#include "platform/posix/waits.h"
#include "support/bulletin_shape.h"
#include "support/posix/program.h"

namespace callroll {
namespace {

void pauseMs(long ms) {
  struct timespec pause = {ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// libfaketime, preloaded, sets the clock of a program that loads shared
// libraries (the faketime command would run the door in a child of its
// own, beyond the signals of the test); the file system's times stay the
// kernel's (NO_FAKE_STAT), as a file server's would. Its path, or "".
std::string fakeTimeLibrary() {
  std::vector<fs::path> places = {"/usr/lib/faketime",
                                  "/usr/local/lib/faketime"};
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/usr/lib", error))
    places.push_back(entry.path() / "faketime");
  for (const fs::path& place : places)
    if (fs::exists(place / "libfaketime.so.1", error))
      return (place / "libfaketime.so.1").string();
  return "";
}

// The words that start a program with its clock `seconds` ahead. A
// sanitized door lets the preloaded library come before its run-time.
std::vector<std::string> clockAhead(long seconds) {
  std::vector<std::string> words = {"env", "LD_PRELOAD=" + fakeTimeLibrary(),
                                    "FAKETIME=+" + std::to_string(seconds),
                                    "NO_FAKE_STAT=1"};
  if (kSanitized) {
    const char* options = std::getenv("ASAN_OPTIONS");
    words.push_back("ASAN_OPTIONS=" +
                    (options && *options ? std::string(options) + ":" : "") +
                    "verify_asan_link_order=0");
  }
  return words;
}

// True when the clock of a program started so is `seconds` ahead here.
bool clockCanBeSetAhead(long seconds) {
  if (fakeTimeLibrary().empty()) return false;
  std::string command;
  for (const std::string& word : clockAhead(seconds)) command += word + " ";
  FILE* out = popen((command + "date +%s 2>/dev/null").c_str(), "r");
  if (!out) return false;
  long shifted = 0;
  bool read = fscanf(out, "%ld", &shifted) == 1;
  pclose(out);
  long shift = shifted - static_cast<long>(time(nullptr));
  return read && shift > seconds - 30 && shift < seconds + 30;
}

class LockWithoutFlockTest : public ::testing::Test {
 protected:
  void makeNodes(int count, int kept) {
    SharedBulletins shared = sharedBulletins(board.path(), count, kept);
    ansi = shared.ansi;
    plain = shared.plain;
    own = ansi.string() + ".lck.own";
    nodes = shared.nodes;
  }

  void setCaller(int n, const std::string& name) {
    writeWholeFile(nodes[n - 1] / "DOOR.SYS",
                   sampleDropFile({{4, std::to_string(n)}, {10, name}}));
  }

  // Node n's run with every flock refused.
  Launch without(int n) const {
    Launch launch{nodes[n - 1]};
    launch.through = {CALLROLL_FLOCK_REFUSED};
    return launch;
  }

  // After one more run, both bulletins are whole and list every caller of
  // `recorded`, and nothing is left beside them but the lock file.
  void expectAllListed(std::set<std::string> recorded) {
    setCaller(1, "CLEAN RUN");
    ASSERT_TRUE(runProgram(without(1)).endedByItself());
    recorded.insert("CLEAN RUN");
    std::vector<std::string> listed =
        expectEveryCallerListed(ansi, plain, recorded);
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.front(), "CLEAN RUN");
    for (const auto& entry : fs::directory_iterator(board / "bulletins")) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "LASTCALL.ANS" || name == "LASTCALL.ASC" ||
                  name == "LASTCALL.ANS.lck")
          << name;
    }
  }

  Scratch board;
  fs::path ansi, plain;
  std::string own;
  std::vector<fs::path> nodes;
};

// 16 nodes x 20 rounds, each run sent SIGHUP 5 to 30 ms after its start,
// every node's clock 300 s ahead of the file system's.
TEST_F(LockWithoutFlockTest, ASignalStormWithTheClocksAheadLosesNoCaller) {
  constexpr int kNodes = 16, kRounds = 20;
  if (!clockCanBeSetAhead(300))
    GTEST_SKIP() << "libfaketime cannot set a clock here";
  makeNodes(kNodes, kNodes * kRounds + 10);
  std::mt19937 random(27);
  std::uniform_int_distribution<long> delay(5, 30);
  std::set<std::string> recorded;
  for (int round = 1; round <= kRounds; ++round) {
    std::vector<std::string> names;
    for (int n = 1; n <= kNodes; ++n) {
      names.push_back("R" + std::to_string(round) + " N" + std::to_string(n));
      setCaller(n, names.back());
    }
    std::vector<pid_t> runs;
    std::vector<std::pair<long long, pid_t>> due;
    for (int n = 1; n <= kNodes; ++n) {
      Launch launch = without(n);
      for (const std::string& word : clockAhead(300))
        launch.through.push_back(word);
      launch.door = CALLROLL_SHARED_BINARY;
      runs.push_back(start(launch));
      due.emplace_back(monotonicMs() + delay(random), runs.back());
    }
    std::sort(due.begin(), due.end());
    for (const auto& [when, pid] : due) {
      long long left = when - monotonicMs();
      if (left > 0) pauseMs(static_cast<long>(left));
      kill(pid, SIGHUP);
    }
    for (int n = 1; n <= kNodes; ++n) {
      Ending ending = finish(runs[n - 1]);
      if (WIFEXITED(ending.status) && WEXITSTATUS(ending.status) == 0)
        recorded.insert(names[n - 1]);
    }
  }
  ASSERT_FALSE(recorded.empty()) << "no run ended well";
  RecordProperty("ended_well", static_cast<int>(recorded.size()));
  expectAllListed(recorded);
}

// Node 1 is stopped while it holds the own file, which is then made older
// than the age rule (as if minutes had passed on the file server); the
// other nodes take it over and list their callers; node 1, let go on,
// finds its lock taken and leaves its caller pending; one more run lists
// them all.
TEST_F(LockWithoutFlockTest, AHolderStoppedPastTheAgeRuleLosesNoCaller) {
  constexpr int kNodes = 8;
  // A long list keeps node 1 holding the lock long enough to stop it there.
  constexpr int kLong = kSanitized ? 5000 : 30000;
  makeNodes(kNodes, kLong);
  std::vector<std::string> before = callerNames("EARLIER CALLER ", kLong - 1);
  const std::string ansiBefore = bulletinListing(BulletinPass::kAnsi, before);
  const std::string plainBefore = bulletinListing(BulletinPass::kPlain, before);
  std::set<std::string> recorded = {"STALLED"};
  setCaller(1, "STALLED");
  pid_t stalled = -1;
  for (int attempt = 1; attempt <= 20 && stalled < 0; ++attempt) {
    writeWholeFile(ansi, ansiBefore);
    writeWholeFile(plain, plainBefore);
    pid_t pid = start(without(1));
    const std::string holder =
        hostNamePart() + " " + std::to_string(pid) + "\n";
    int status = 0;
    bool ended = false;
    while (!ended) {
      if (fs::exists(own) && readWholeFile(own) == holder) {
        kill(pid, SIGSTOP);
        // Stopped only once waitpid says so: until then it runs on.
        ended = waitpid(pid, &status, WUNTRACED) == pid && !WIFSTOPPED(status);
        break;
      }
      ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!ended && fs::exists(own) && readWholeFile(own) == holder) {
      stalled = pid;
    } else if (!ended) {
      kill(pid, SIGCONT);
      ASSERT_TRUE(finish(pid).endedByItself());
    }
  }
  ASSERT_GT(stalled, 0) << "node 1 was never stopped holding the lock";
  struct stat st;
  ASSERT_EQ(stat(own.c_str(), &st), 0);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  times[0].tv_sec -= 200;
  times[1].tv_sec -= 200;
  ASSERT_EQ(utimensat(AT_FDCWD, own.c_str(), times, 0), 0);

  std::vector<pid_t> runs;
  for (int n = 2; n <= kNodes; ++n) {
    std::string name = "MEANWHILE " + std::to_string(n);
    setCaller(n, name);
    recorded.insert(name);
    runs.push_back(start(without(n)));
  }
  for (pid_t pid : runs) ASSERT_TRUE(finish(pid).endedByItself());
  kill(stalled, SIGCONT);
  ASSERT_TRUE(finish(stalled).endedByItself());
  expectAllListed(recorded);
}

TEST_F(LockWithoutFlockTest, AnOwnFileNoDoorMadeIsTakenOverAtOnce) {
  makeNodes(1, 40);
  writeWholeFile(own, "");
  setCaller(1, "FIRST");
  long long started = monotonicMs();
  ASSERT_TRUE(runProgram(without(1)).endedByItself());
  // Well within the ten seconds a lock held elsewhere is waited for.
  EXPECT_LT(monotonicMs() - started, 5000);
  EXPECT_FALSE(fs::exists(nodes[0] / "Callroll.Err"))
      << readWholeFile(nodes[0] / "Callroll.Err");
  EXPECT_FALSE(fs::exists(own));
  EXPECT_EQ(shapeOf(readWholeFile(ansi), BulletinPass::kAnsi).names(),
            std::vector<std::string>{"FIRST"});
}

TEST_F(LockWithoutFlockTest, ALiveHolderElsewhereLeavesTheCallerPendingAs24) {
  makeNodes(1, 40);
  writeWholeFile(own, "another-host 4242\n");
  setCaller(1, "WAITING");
  ASSERT_TRUE(runProgram(without(1)).endedByItself());
  EXPECT_EQ(readWholeFile(nodes[0] / "Callroll.Err")
                .rfind("Error  24 at line # 400 \r\n(Caller left pending in " +
                           ansi.string() + ".pending.",
                       0),
            0u)
      << readWholeFile(nodes[0] / "Callroll.Err");
  EXPECT_EQ(readWholeFile(own), "another-host 4242\n");
}

// In a sticky folder no user may move another user's file: an own file
// left over by another user's run (its process gone) cannot be taken
// over, however long the run waits. The run leaves its caller pending at
// once and names the file; once a sysop removes it, the next run lists the
// caller.
TEST_F(LockWithoutFlockTest, AnotherUsersLeftOverOwnFileIsNamedAtOnce) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can run the door as another user";
  makeNodes(1, 40);
  fs::permissions(board.path(), fs::perms::owner_all | fs::perms::group_exec |
                                    fs::perms::others_exec);
  fs::permissions(board / "bulletins", fs::perms::all | fs::perms::sticky_bit);
  ASSERT_EQ(::chown(nodes[0].c_str(), kNobody, kNobody), 0);
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string holder = hostNamePart() + " " + std::to_string(gone) + "\n";
  writeWholeFile(own, holder);
  ASSERT_EQ(::chmod(own.c_str(), 0644), 0);
  setCaller(1, "STUCK");
  Launch launch = without(1);
  launch.asNobody = true;
  long long started = monotonicMs();
  Ending ending = runProgram(launch);
  if (WEXITSTATUS(ending.status) == 127)
    GTEST_SKIP() << "cannot become user " << kNobody;
  ASSERT_TRUE(ending.endedByItself());
  // Well within the ten seconds a lock held elsewhere is waited for.
  EXPECT_LT(monotonicMs() - started, 5000);
  std::vector<std::string> pending;
  for (const auto& entry : fs::directory_iterator(board / "bulletins"))
    if (entry.path().filename().string().starts_with("LASTCALL.ANS.pending."))
      pending.push_back(entry.path().string());
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(readWholeFile(nodes[0] / "Callroll.Err"),
            "Error  70 at line # 400 \r\n(Could not remove stale lock " + own +
                ": caller left pending in " + pending[0] + ")\r\n");
  EXPECT_EQ(readWholeFile(own), holder);
  EXPECT_FALSE(fs::exists(ansi));
  ASSERT_TRUE(fs::remove(own));
  expectAllListed({"STUCK"});
}

}  // namespace
}  // namespace callroll
