// The list on a disk that fails under it: a file system (eio_fs.c, over
// FUSE) whose reads of the ANSI bulletin fail with EIO from a given byte
// on, as a failing disk or a network mount that times out does. The list
// stays as it is, the caller is left pending, and once the disk is healthy
// again no caller is lost.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/bulletin_shape.h"
#include "support/case_name.h"
#include "support/clock.h"
#include "support/posix/program.h"

namespace callroll {
namespace {

constexpr int kEarlier = 40;

#ifdef CALLROLL_EIO_FS
// eio_fs mounted over a backing folder of its own, for one test; unmounted
// with it. `why` says what kept it from being mounted.
class FailingDisk {
 public:
  FailingDisk() {
    fs::create_directory(backing());
    fs::create_directory(mountPoint());
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      why = "no /dev/fuse to mount a file system with";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execl(CALLROLL_EIO_FS, "eio_fs", backing().c_str(), control().c_str(),
            mountPoint().c_str(), "-f", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Mounted once the backing folder's marker shows through.
    writeWholeFile(backing() / "mounted", "");
    for (long long until = nowMs() + 10000; nowMs() < until;) {
      if (fs::exists(mountPoint() / "mounted")) {
        mounted = true;
        return;
      }
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      ::usleep(10000);
    }
    why = "could not mount the FUSE file system (needs root or fusermount3)";
  }
  ~FailingDisk() {
    if (pid_ <= 0) return;
    if (mounted)
      std::system(("fusermount3 -u " + mountPoint().string() +
                   " >/dev/null 2>&1 || umount -l " + mountPoint().string() +
                   " >/dev/null 2>&1")
                      .c_str());
    ::kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  fs::path backing() const { return folder.path() / "backing"; }
  fs::path mountPoint() const { return folder.path() / "mnt"; }
  fs::path control() const { return folder.path() / "eio-at"; }
  // Reads of the ANSI bulletin fail from byte `at` on; -1: none do.
  void failFrom(long long at) const {
    if (at < 0)
      fs::remove(control());
    else
      writeWholeFile(control(), std::to_string(at));
  }

  Scratch folder;
  bool mounted = false;
  std::string why;

 private:
  pid_t pid_ = -1;
};
#endif

struct EioCase {
  const char* name;
  friend void PrintTo(const EioCase& c, std::ostream* os) { *os << c.name; }
  long long at;  // the first byte whose read fails
};

class FailingDiskTest : public ScratchBoardTest,
                        public ::testing::WithParamInterface<EioCase> {};

TEST_P(FailingDiskTest, LosesNoCallerAndLeavesTheListAsItIs) {
#ifndef CALLROLL_EIO_FS
  GTEST_SKIP() << "built without libfuse3 (libfuse3-dev): no failing disk";
#else
  const EioCase& c = GetParam();
  FailingDisk disk;
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  const std::vector<std::string> earlier = callerNames("EARLIER ", kEarlier);
  const std::string ansi = bulletinListing(BulletinPass::kAnsi, earlier);
  const std::string plain = bulletinListing(BulletinPass::kPlain, earlier);
  ASSERT_GT(ansi.size(), 1500u);
  writeWholeFile(disk.backing() / "LASTCALL.ANS", ansi);
  writeWholeFile(disk.backing() / "LASTCALL.ASC", plain);
  const fs::path list = disk.mountPoint() / "LASTCALL.ANS";
  writeWholeFile(board() / "callroll.cfg",
                 sampleConfiguration({{3, (disk.mountPoint() / "LASTCALL.ASC")},
                                      {4, list.string()},
                                      {6, "100"},
                                      {13, "N"}}));
  writeWholeFile(board() / "DOOR.SYS", sampleDropFile({{10, "FAILED READ"}}));
  disk.failFrom(c.at);
  ASSERT_TRUE(run().endedByItself());
  EXPECT_EQ(readWholeFile(disk.backing() / "LASTCALL.ANS"), ansi);
  EXPECT_EQ(readWholeFile(disk.backing() / "LASTCALL.ASC"), plain);
  const std::string log = readWholeFile(board() / "Callroll.Err");
  EXPECT_EQ(
      log.rfind("Error  57 at line # 400 \r\n(Could not read " + list.string() +
                    ": caller left pending in " + list.string() + ".pending.",
                0),
      0u)
      << log;

  // The disk is healthy again: the next run lists everyone.
  disk.failFrom(-1);
  writeWholeFile(board() / "DOOR.SYS", sampleDropFile({{10, "NEXT CALLER"}}));
  ASSERT_TRUE(run().endedByItself());
  std::vector<std::string> all = earlier;
  all.insert(all.begin(), {"NEXT CALLER", "FAILED READ"});
  for (const char* name : {"LASTCALL.ANS", "LASTCALL.ASC"}) {
    Shape shape =
        shapeOf(readWholeFile(disk.backing() / name),
                name == std::string("LASTCALL.ANS") ? BulletinPass::kAnsi
                                                    : BulletinPass::kPlain);
    ASSERT_TRUE(shape.complete) << name << ": " << shape.fault;
    EXPECT_EQ(firstDifference(shape.names(), all), "") << name;
  }
  EXPECT_EQ(readWholeFile(board() / "Callroll.Err"), log);
#endif
}

INSTANTIATE_TEST_SUITE_P(Reads, FailingDiskTest,
                         ::testing::Values(EioCase{"FromTheFirstByte", 0},
                                           EioCase{"FromByte1500", 1500}),
                         CaseName());

}  // namespace
}  // namespace callroll
