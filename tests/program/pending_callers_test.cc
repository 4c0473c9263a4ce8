// Many nodes at once, each sent SIGHUP a few milliseconds after it started
// (a network blip, a board restart), on tmpfs and on ext4, and the list also
// reached through a link: every caller whose run ended well is in both
// bulletins after one more run, and no bulletin is torn. And a lock file
// that another local user might hold: that user cannot even open it.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/waits.h"
#include "support/bulletin_shape.h"
#include "support/case_name.h"
#include "support/posix/program.h"

namespace callroll {
namespace {

constexpr int kNodes = 48;
constexpr int kRounds = 10;

void pauseMs(long ms) {
  struct timespec pause = {ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

bool shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

enum class Volume { kTmpfs, kExt4Image };

// A file system of the kind asked for, mounted on a folder of its own for
// the test and taken away after it; `why` says what kept it from being had.
class MountedVolume {
 public:
  explicit MountedVolume(Volume kind) {
    if (geteuid() != 0) {
      why = "mounting a file system needs root";
      return;
    }
    const fs::path mountPoint = folder / "mnt";
    fs::create_directory(mountPoint);
    if (kind == Volume::kTmpfs) {
      mounted = shell("mount -t tmpfs -o size=64m,mode=0755 callroll-test " +
                      mountPoint.string());
    } else {
      const std::string image = (folder / "ext4.img").string();
      mounted = shell("truncate -s 64M " + image) &&
                shell("mkfs.ext4 -q -F " + image) &&
                shell("mount -o loop " + image + " " + mountPoint.string());
    }
    if (!mounted) why = "could not mount the file system";
    path = mountPoint;
  }
  ~MountedVolume() {
    if (mounted) shell("umount " + path.string());
  }

  Scratch folder;
  fs::path path;
  bool mounted = false;
  std::string why;
};

struct SignalCase {
  const char* name;
  friend void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }
  Volume volume;
  bool throughALink;  // the even nodes name links to the list
  int signal = SIGHUP;
  // Each run gets its signal this many ms after its start, at random...
  long fromMs = 5;
  long toMs = 30;
  // ... or, where this is above 1, one run in about this many does.
  int oneRunIn = 1;
};

class SignalledNodesTest : public ::testing::TestWithParam<SignalCase> {};

// 48 nodes x 10 rounds, a signal to each (or to some) a few ms after its
// start.
TEST_P(SignalledNodesTest, LoseNoCallerWhoseRunEndedWell) {
  const SignalCase& c = GetParam();
  MountedVolume volume(c.volume);
  if (!volume.mounted) GTEST_SKIP() << volume.why;
  Scratch board;
  const fs::path ansi = volume.path / "LASTCALL.ANS";
  const fs::path plain = volume.path / "LASTCALL.ASC";
  const fs::path links = board / "links";
  fs::create_directory(links);
  fs::create_symlink(ansi, links / "LASTCALL.ANS");
  fs::create_symlink(plain, links / "LASTCALL.ASC");
  const int kept = kNodes * kRounds + 10;
  std::vector<fs::path> nodes;
  for (int n = 1; n <= kNodes; ++n) {
    nodes.push_back(board / ("node" + std::to_string(n)));
    fs::create_directory(nodes.back());
    const bool viaLink = c.throughALink && n % 2 == 0;
    const fs::path folder = viaLink ? links : volume.path;
    writeWholeFile(nodes.back() / "callroll.cfg",
                   sampleConfiguration({{3, (folder / "LASTCALL.ASC").string()},
                                        {4, (folder / "LASTCALL.ANS").string()},
                                        {6, std::to_string(kept)}}));
  }
  auto setCaller = [&](int n, const std::string& name) {
    writeWholeFile(nodes[n - 1] / "DOOR.SYS",
                   sampleDropFile({{4, std::to_string(n)}, {10, name}}));
  };

  std::mt19937 random(20);
  std::uniform_int_distribution<long> delay(c.fromMs, c.toMs);
  std::uniform_int_distribution<int> chosen(1, c.oneRunIn);
  std::set<std::string> recorded;
  for (int round = 1; round <= kRounds; ++round) {
    std::vector<pid_t> runs;
    std::vector<std::string> names;
    for (int n = 1; n <= kNodes; ++n) {
      names.push_back("R" + std::to_string(round) + " N" + std::to_string(n));
      setCaller(n, names.back());
    }
    // Each run's signal is due 5-30 ms after that run's own start.
    std::vector<std::pair<long long, pid_t>> due;
    for (int n = 1; n <= kNodes; ++n) {
      runs.push_back(start({nodes[n - 1]}));
      long after = delay(random);
      if (chosen(random) == 1)
        due.emplace_back(monotonicMs() + after, runs.back());
    }
    std::sort(due.begin(), due.end());
    for (const auto& [when, pid] : due) {
      long long left = when - monotonicMs();
      if (left > 0) pauseMs(static_cast<long>(left));
      kill(pid, c.signal);
    }
    for (int n = 1; n <= kNodes; ++n) {
      Ending ending = finish(runs[n - 1]);
      if (WIFEXITED(ending.status) && WEXITSTATUS(ending.status) == 0)
        recorded.insert(names[n - 1]);
    }
  }
  ASSERT_FALSE(recorded.empty()) << "no run ended well";
  int pending = 0;
  for (const fs::path& node : nodes)
    if (readWholeFile(node / "Callroll.Err").find("left pending") !=
        std::string::npos)
      ++pending;
  RecordProperty("ended_well", static_cast<int>(recorded.size()));
  RecordProperty("nodes_that_left_a_caller_pending", pending);

  setCaller(1, "CLEAN RUN");
  ASSERT_TRUE(runProgram({nodes[0]}).endedByItself());
  recorded.insert("CLEAN RUN");

  std::vector<std::string> listed =
      expectEveryCallerListed(ansi, plain, recorded);
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.front(), "CLEAN RUN");
  // Every pending caller was taken in and its file removed.
  for (const auto& entry : fs::directory_iterator(volume.path))
    EXPECT_EQ(entry.path().filename().string().find(".pending."),
              std::string::npos)
        << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, SignalledNodesTest,
    ::testing::Values(SignalCase{"Tmpfs", Volume::kTmpfs, false},
                      SignalCase{"Ext4Image", Volume::kExt4Image, false},
                      SignalCase{"TmpfsThroughALink", Volume::kTmpfs, true},
                      // A single SIGTERM now and then, at any moment of a run.
                      SignalCase{"TmpfsSingleTerminationsAtRandomMoments",
                                 Volume::kTmpfs, false, SIGTERM, 0, 60, 4}),
    CaseName());

// A local user who may read the board's folder cannot open the lock file,
// so cannot hold its lock: callers go on being listed.
TEST(LockFileAccessTest, AnotherUserCannotOpenTheLockFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Scratch board;
  fs::permissions(board.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec |
                                    fs::perms::others_read |
                                    fs::perms::others_exec);
  std::vector<fs::path> nodes;
  for (int n = 1; n <= 3; ++n) {
    nodes.push_back(board / ("node" + std::to_string(n)));
    fs::create_directory(nodes.back());
    writeWholeFile(
        nodes.back() / "callroll.cfg",
        sampleConfiguration({{3, (board / "LASTCALL.ASC").string()},
                             {4, (board / "LASTCALL.ANS").string()}}));
    writeWholeFile(nodes.back() / "DOOR.SYS",
                   sampleDropFile({{4, std::to_string(n)},
                                   {10, "CALLER " + std::to_string(n)}}));
  }
  ASSERT_TRUE(runProgram({nodes[0]}).endedByItself());
  const fs::path lockFile = board / "LASTCALL.ANS.lck";
  ASSERT_TRUE(fs::exists(lockFile));
  EXPECT_EQ(fs::status(lockFile).permissions() & fs::perms::others_all,
            fs::perms::none);

  // The other user tries to open it, as one would to hold its lock.
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    int fd = open(lockFile.c_str(), O_RDONLY);
    _exit(fd < 0 && errno == EACCES ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 2) << "cannot become user " << kNobody;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user opened the lock file";

  for (int n : {2, 3}) ASSERT_TRUE(runProgram({nodes[n - 1]}).endedByItself());
  Shape shape =
      shapeOf(readWholeFile(board / "LASTCALL.ANS"), BulletinPass::kAnsi);
  ASSERT_TRUE(shape.complete) << shape.fault;
  EXPECT_EQ(shape.names(),
            (std::vector<std::string>{"CALLER 3", "CALLER 2", "CALLER 1"}));
  for (const fs::path& node : nodes)
    EXPECT_FALSE(fs::exists(node / "Callroll.Err"))
        << readWholeFile(node / "Callroll.Err");
}

}  // namespace
}  // namespace callroll
