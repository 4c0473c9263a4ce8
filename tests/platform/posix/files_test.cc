#include "platform/posix/files.h"

#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/file_cases.h"
#include "platform/posix/error.h"
#include "support/scratch_folder.h"
#include "support/whole_file.h"

namespace callroll {
namespace {

bool runningAsRoot() { return ::geteuid() == 0; }

mode_t modeOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

bool isSymlink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The file layer of POSIX on the scratch folder's file system.
struct PosixSide {
  static constexpr const char* kName = "FileSystem";
  using Files = PosixFileSystem;
  static std::vector<std::string> devices() { return {"/dev/null"}; }
  static bool writesWhateverThePermissions() { return runningAsRoot(); }
};

}  // namespace

namespace file_cases {
INSTANTIATE_TYPED_TEST_SUITE_P(Posix, FileCases, ::testing::Types<PosixSide>,
                               SideName);
}  // namespace file_cases

namespace {

using file_cases::writeThrough;

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(PosixErrorTest, MapsEachErrnoToItsKindOfFailure) {
  ScratchFolder dir;
  const std::string inFolder = dir / "x";
  const std::string inMissingFolder = dir / "nope/x";
  struct Case {
    int err;
    std::string path;
    int code;
  } cases[] = {
      {ENOENT, inFolder, fail::kFileNotFound},
      {ENOENT, inMissingFolder, fail::kPathNotFound},
      {ENOENT, "", fail::kBadFileName},
      {ENOTDIR, inFolder, fail::kPathNotFound},
      {EACCES, inFolder, fail::kPermissionDenied},
      {EPERM, inFolder, fail::kPermissionDenied},
      {EROFS, inFolder, fail::kPermissionDenied},
      {ENOSPC, inFolder, fail::kDiskFull},
      {EDQUOT, inFolder, fail::kDiskFull},
      {EMFILE, inFolder, fail::kTooManyFiles},
      {ENFILE, inFolder, fail::kTooManyFiles},
      {ENAMETOOLONG, inFolder, fail::kBadFileName},
      {EIO, inFolder, fail::kDeviceIoError},
      {EBUSY, inFolder, fail::kPathFileAccessError},
      {ETXTBSY, inFolder, fail::kPathFileAccessError},
      {EISDIR, inFolder, fail::kPathFileAccessError},
      {ELOOP, inFolder, fail::kDeviceIoError},
  };
  for (const Case& c : cases)
    EXPECT_EQ(failureCode(c.err, c.path), c.code)
        << "errno " << c.err << " on '" << c.path << "'";
}

TEST(PosixFilesTest, ReplacementKeepsThePermissionsAndNewFilesFollowTheUmask) {
  ScratchFolder dir;
  ScopedUmask mask(022);
  writeWholeFile(dir / "old", "x");
  ::chmod((dir / "old").c_str(), 0604);
  PosixFileSystem files;
  ASSERT_TRUE(writeThrough(files, dir / "old", "y").ok());
  ASSERT_TRUE(writeThrough(files, dir / "new", "y").ok());
  EXPECT_EQ(modeOf(dir / "old"), 0604u);
  EXPECT_EQ(modeOf(dir / "new"), 0644u);
}

TEST(PosixFilesTest,
     WritingThroughASymbolicLinkReplacesItsTargetAndKeepsTheLink) {
  ScratchFolder dir;
  ::mkdir((dir / "store").c_str(), 0777);
  writeWholeFile(dir / "store/bull.ans", "old");
  ASSERT_EQ(::symlink("store/bull.ans", (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink("link", (dir / "link2").c_str()), 0);
  ASSERT_EQ(::symlink("store/fresh.ans", (dir / "dangling").c_str()), 0);
  PosixFileSystem files;
  ASSERT_TRUE(writeThrough(files, dir / "link2", "new").ok());
  ASSERT_TRUE(writeThrough(files, dir / "dangling", "made").ok());
  EXPECT_TRUE(isSymlink(dir / "link"));
  EXPECT_TRUE(isSymlink(dir / "link2"));
  EXPECT_TRUE(isSymlink(dir / "dangling"));
  EXPECT_EQ(readWholeFile(dir / "store/bull.ans"), "new");
  EXPECT_EQ(readWholeFile(dir / "store/fresh.ans"), "made");
}

TEST(PosixFilesTest, AWriteIntoAFullDeviceFailsAsDiskFull) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  ScratchFolder dir;
  ASSERT_EQ(::symlink("/dev/full", (dir / "bull.ans").c_str()), 0);
  PosixFileSystem files;
  std::unique_ptr<OutputFile> out;
  ASSERT_TRUE(files.openWrite(dir / "bull.ans", {}, &out).ok());
  EXPECT_EQ(out->write("rows").code(), fail::kDiskFull);
  out->abandon();
  EXPECT_TRUE(isSymlink(dir / "bull.ans"));
}

TEST(PosixFilesTest, ALinkHasTheIdentityOfTheFileItNames) {
  ScratchFolder dir;
  writeWholeFile(dir / "bull.ans", "list");
  ASSERT_EQ(::symlink("bull.ans", (dir / "link").c_str()), 0);
  PosixFileSystem files;
  FileIdentity direct, viaLink;
  ASSERT_TRUE(files.identify(dir / "bull.ans", &direct).ok());
  ASSERT_TRUE(files.identify(dir / "link", &viaLink).ok());
  EXPECT_EQ(viaLink, direct);
}

TEST(PosixFilesTest, AReadOnlyFolderRefusesTheWrite) {
  if (runningAsRoot()) GTEST_SKIP() << "root writes whatever the permissions";
  ScratchFolder dir;
  ::mkdir((dir / "locked").c_str(), 0777);
  writeWholeFile(dir / "locked/bull.ans", "old");
  ::chmod((dir / "locked").c_str(), 0555);
  PosixFileSystem files;
  std::unique_ptr<OutputFile> out;
  EXPECT_EQ(files.openWrite(dir / "locked/bull.ans", {}, &out).code(),
            fail::kPermissionDenied);
  EXPECT_EQ(files.openWrite(dir / "locked/new.ans", {}, &out).code(),
            fail::kPermissionDenied);
  EXPECT_EQ(files.openAppend(dir / "locked/Callroll.Err", &out).code(),
            fail::kPermissionDenied);
  EXPECT_EQ(readWholeFile(dir / "locked/bull.ans"), "old");
}

TEST(PosixFilesTest, ALockHeldOnAnotherOpenFileDescriptionTimesOut) {
  ScratchFolder dir;
  const std::string path = dir / "bull.ans.lck";
  PosixFileSystem files;
  std::unique_ptr<FileLock> lock;
  ASSERT_TRUE(files.lock(path, 0, &lock).ok());
  lock.reset();
  // A holder on an open file description of its own, as another node has.
  int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(files.lock(path, 50, &lock).code(), fail::kDeviceTimeout);
  EXPECT_EQ(lock, nullptr);
  ::close(fd);
  EXPECT_TRUE(files.lock(path, 0, &lock).ok());
}

}  // namespace
}  // namespace callroll
