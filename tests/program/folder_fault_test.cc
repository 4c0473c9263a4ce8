// Faults of the real file layer under the bulletin folder: a read-only
// folder, a write cut off by the file-size limit, a full file system.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/posix/error.h"
#include "support/bulletin_shape.h"
#include "support/posix/program.h"

namespace callroll {
namespace {

constexpr const char* kNote = "(Possibly in use on other Node ?)\r\n";

// The bulletins in a folder of their own, the working folder beside it.
class FolderFaultTest : public ScratchBoardTest {
 protected:
  void SetUp() override {
    ScratchBoardTest::SetUp();
    fs::create_directory(board() / "bulletins");
    ansi = board() / "bulletins" / "LASTCALL.ANS";
    plain = board() / "bulletins" / "LASTCALL.ASC";
    writeWholeFile(board() / "callroll.cfg",
                   sampleConfiguration({{3, plain.string()},
                                        {4, ansi.string()},
                                        {6, std::to_string(kListed)},
                                        {13, "N"}}));
    list = callerNames("EARLIER CALLER ", kListed - 1);
    writeWholeFile(ansi, bulletinListing(BulletinPass::kAnsi, list));
    writeWholeFile(plain, bulletinListing(BulletinPass::kPlain, list));
    oldAnsi = readWholeFile(ansi);
    oldPlain = readWholeFile(plain);
  }

  // Files in the bulletin folder other than the two bulletins and the lock.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(board() / "bulletins")) {
      std::string name = entry.path().filename();
      if (name != "LASTCALL.ANS" && name != "LASTCALL.ASC" &&
          name != "LASTCALL.ANS.lck")
        out.push_back(name);
    }
    return out;
  }

  void expectBulletinsUntouched() {
    EXPECT_EQ(readWholeFile(ansi), oldAnsi);
    EXPECT_EQ(readWholeFile(plain), oldPlain);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }

  static constexpr int kListed = 3000;
  fs::path ansi, plain;
  std::vector<std::string> list;
  std::string oldAnsi, oldPlain;
};

TEST_F(FolderFaultTest, ReadOnlyBulletinFolderIsLoggedAndLeavesThemWhole) {
  bool root = geteuid() == 0;
  if (root) {
    // Root writes anywhere; the run gives root up, so the board must be
    // open to the user it becomes.
    fs::permissions(board(), fs::perms::all);
    fs::permissions(board() / "DOOR.SYS", fs::perms::all);
    fs::permissions(board() / "callroll.cfg", fs::perms::all);
  }
  fs::permissions(board() / "bulletins",
                  fs::perms::owner_read | fs::perms::owner_exec |
                      fs::perms::others_read | fs::perms::others_exec);
  Ending ending = runProgram({board(), RLIM_INFINITY, root});
  if (root && WEXITSTATUS(ending.status) == 127)
    GTEST_SKIP() << "running as root and cannot become user " << kNobody;
  ASSERT_TRUE(ending.endedByItself());
  // A lock file that cannot be made in the folder is logged before, unless
  // the lock is had on something else.
  EXPECT_EQ(withoutLockRecord(readWholeFile(board() / "Callroll.Err")),
            std::string("Error  70 at line # 500 \r\n") + kNote);
  expectBulletinsUntouched();
}

// The file-size limit makes the write of the new ANSI bulletin fail after
// its first pieces, as a disk that fills up under it would.
TEST_F(FolderFaultTest, WriteFailingMidwayIsLoggedAndLeavesTheOldBulletin) {
  ASSERT_GT(oldAnsi.size(), 3u * 64 * 1024);
  Ending ending = runProgram({board(), 2 * 64 * 1024 + 100});
  ASSERT_TRUE(ending.endedByItself());
  EXPECT_EQ(readWholeFile(board() / "Callroll.Err"),
            "Error  " + std::to_string(failureCode(EFBIG, ansi)) +
                " at line # 500 \r\n" + kNote);
  expectBulletinsUntouched();
}

// Runs the program with the bulletin folder on a file system of its own that
// is full to the last byte: a small tmpfs mounted in a user and mount
// namespace of a child, which copies what the run left there back out into
// `after` before the namespace goes. Returns the child's exit code: 0 when
// the run ended by itself, kNoNamespace when the machine allows no such
// namespace.
constexpr int kNoNamespace = 120;

int runOnFullFileSystem(const fs::path& board, const fs::path& folder,
                        const fs::path& after) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder))
    files[entry.path().filename()] = readWholeFile(entry.path());
  uid_t uid = geteuid();
  gid_t gid = getegid();
  pid_t pid = fork();
  if (pid != 0) return WEXITSTATUS(finish(pid).status);

  auto write = [](const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY);
    bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) ==
                             static_cast<ssize_t>(text.size());
    if (fd >= 0) close(fd);
    return ok;
  };
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
      !write("/proc/self/setgroups", "deny") ||
      !write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("callroll-full", folder.c_str(), "tmpfs", 0, "size=1m") != 0)
    _exit(kNoNamespace);
  for (auto& [name, bytes] : files) writeWholeFile(folder / name, bytes);
  {
    // Fills what is left, page by page.
    int fd = open((folder / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
    std::string page(4096, 'x');
    while (fd >= 0 && ::write(fd, page.data(), page.size()) > 0) {
    }
    while (fd >= 0 && ::write(fd, page.data(), 1) > 0) {
    }
    if (fd >= 0) close(fd);
  }
  Ending ending = runProgram({board});
  fs::create_directory(after);
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename() != "filler")
      writeWholeFile(after / entry.path().filename(),
                     readWholeFile(entry.path()));
  _exit(ending.endedByItself() ? 0 : 1);
}

TEST_F(FolderFaultTest, FullFileSystemIsLoggedAndLeavesTheBulletinsWhole) {
  int code =
      runOnFullFileSystem(board(), board() / "bulletins", board() / "after");
  if (code == kNoNamespace)
    GTEST_SKIP() << "no user and mount namespace for a small file system here";
  ASSERT_EQ(code, 0);
  EXPECT_EQ(readWholeFile(board() / "Callroll.Err"),
            std::string("Error  61 at line # 500 \r\n") + kNote);
  EXPECT_EQ(readWholeFile(board() / "after" / "LASTCALL.ANS"), oldAnsi);
  EXPECT_EQ(readWholeFile(board() / "after" / "LASTCALL.ASC"), oldPlain);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(board() / "after"))
    left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"LASTCALL.ANS", "LASTCALL.ANS.lck",
                                            "LASTCALL.ASC"}));
}

}  // namespace
}  // namespace callroll
