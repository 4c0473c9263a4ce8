// The files that nodes share beside their bulletins on POSIX: the lock
// file's mode, the files written whole under a name of their own, and the
// path a link finally names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/files.h"
#include "support/posix/other_user.h"
#include "support/posix/refused_calls.h"
#include "support/scratch_folder.h"

namespace callroll {
namespace {

mode_t modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Others get no access, whatever the umask lets through.
TEST(SharedFilesTest, TheLockFileAndANewFileGiveOthersNoAccess) {
  ScratchFolder scratch;
  auto dir = [&](const std::string& name) { return (scratch / name).string(); };
  mode_t old = ::umask(0);
  PosixFileSystem files;
  std::unique_ptr<FileLock> lock;
  Status locked = files.lock(dir("b.lck"), 0, &lock);
  Status written = files.writeNewFile(dir("b.pending.x"), "row\r\n");
  ::umask(old);
  ASSERT_TRUE(locked.ok());
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(modeOf(dir("b.lck")), 0660u);
  EXPECT_EQ(modeOf(dir("b.pending.x")), 0660u);
}

TEST(SharedFilesTest, ANewFileIsWrittenWholeAndNeverReplacesOne) {
  ScratchFolder scratch;
  auto dir = [&](const std::string& name) { return (scratch / name).string(); };
  PosixFileSystem files;
  ASSERT_TRUE(files.writeNewFile(dir("a.pending.1"), "first\r\n").ok());
  EXPECT_EQ(files.writeNewFile(dir("a.pending.1"), "second\r\n").code(),
            fail::kFileAlreadyExists);
  EXPECT_EQ(contentsOf(dir("a.pending.1")), "first\r\n");
  std::vector<std::string> found;
  ASSERT_TRUE(files.findFiles(dir("a.pending."), &found).ok());
  // No temporary file is left beside it.
  EXPECT_EQ(found, std::vector<std::string>{dir("a.pending.1")});
  ASSERT_TRUE(files.remove(dir("a.pending.1")).ok());
  EXPECT_EQ(files.remove(dir("a.pending.1")).code(), fail::kFileNotFound);
}

// On a file system that makes no hard links (link() refused as a FAT stick
// or some network shares refuse it) a new file and a rename still never
// replace a file, and say so as where links are made: the name is taken.
TEST(SharedFilesTest, WithoutHardLinksNothingIsReplacedAndATakenNameIsTold) {
  ScratchFolder scratch;
  auto dir = [&](const std::string& name) { return (scratch / name).string(); };
  PosixFileSystem files;
  ASSERT_TRUE(files.writeNewFile(dir("taken"), "kept\r\n").ok());
  ASSERT_TRUE(files.writeNewFile(dir("from"), "moved\r\n").ok());
  const int failed = inChild([&] {
    if (!refuseSystemCalls(
            {
#ifdef SYS_link
                SYS_link,
#endif
                SYS_linkat},
            EPERM))
      return 100;
    if (files.writeNewFile(dir("taken"), "new\r\n").code() !=
        fail::kFileAlreadyExists)
      return 1;
    if (files.rename(dir("from"), dir("taken")).code() !=
        fail::kFileAlreadyExists)
      return 2;
    if (!files.writeNewFile(dir("new"), "new\r\n").ok()) return 3;
    if (!files.rename(dir("from"), dir("to")).ok()) return 4;
    return 0;
  });
  if (failed == 100) GTEST_SKIP() << "no seccomp filter can be installed here";
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(contentsOf(dir("taken")), "kept\r\n");
  EXPECT_EQ(contentsOf(dir("new")), "new\r\n");
  EXPECT_EQ(contentsOf(dir("to")), "moved\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir("from")));
  std::vector<std::string> found;
  ASSERT_TRUE(files.findFiles(dir(""), &found).ok());
  EXPECT_EQ(found.size(), 3u) << "a temporary is left";
}

TEST(SharedFilesTest, FindsOnlyTheRegularFilesWhoseNamesBeginWithThePrefix) {
  ScratchFolder scratch;
  auto dir = [&](const std::string& name) { return (scratch / name).string(); };
  PosixFileSystem files;
  for (const char* name :
       {"L.pending.a", "L.pending.b", "L.other", "M.pending.c"})
    ASSERT_TRUE(files.writeNewFile(dir(name), "x").ok());
  ASSERT_EQ(::mkdir((dir("L.pending.folder")).c_str(), 0700), 0);
  ASSERT_EQ(::symlink("L.other", (dir("L.pending.link")).c_str()), 0);
  std::vector<std::string> found;
  ASSERT_TRUE(files.findFiles(dir("L.pending."), &found).ok());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found,
            (std::vector<std::string>{dir("L.pending.a"), dir("L.pending.b")}));
}

TEST(SharedFilesTest, APathThroughALinkResolvesToTheFileItNames) {
  ScratchFolder scratch;
  auto dir = [&](const std::string& name) { return (scratch / name).string(); };
  PosixFileSystem files;
  ASSERT_EQ(::mkdir((dir("lists")).c_str(), 0700), 0);
  ASSERT_EQ(
      ::symlink((dir("lists/LAST.ANS")).c_str(), (dir("LAST.ANS")).c_str()), 0);
  std::string target;
  ASSERT_TRUE(files.resolve(dir("LAST.ANS"), &target).ok());
  EXPECT_EQ(target, dir("lists/LAST.ANS"));
  ASSERT_TRUE(files.resolve(dir("lists/LAST.ANS"), &target).ok());
  EXPECT_EQ(target, dir("lists/LAST.ANS"));
}

}  // namespace
}  // namespace callroll
