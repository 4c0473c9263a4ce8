// The working folder through the POSIX file system: where relative paths are
// taken from once a run has moved to its configuration's folder.
#include <limits.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/posix/files.h"
#include "support/scratch_folder.h"
#include "support/whole_file.h"

namespace callroll {
namespace {

// Puts the test process back in the folder it started in.
class WorkingFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(::getcwd(start_, sizeof start_), nullptr); }
  void TearDown() override { ASSERT_EQ(::chdir(start_), 0); }

  char start_[PATH_MAX] = {};
  ScratchFolder dir;
  PosixFileSystem files;
};

TEST_F(WorkingFolderTest, ChangingTheFolderMakesRelativePathsReadFromThere) {
  writeWholeFile(dir / "callroll.cfg", "the board's\r\n");
  ASSERT_TRUE(files.changeFolder(dir.path()).ok());
  std::string folder;
  ASSERT_TRUE(files.currentFolder(&folder).ok());
  char real[PATH_MAX];
  ASSERT_NE(::realpath(dir.path().c_str(), real), nullptr);
  EXPECT_EQ(folder, real);
  std::unique_ptr<InputFile> file;
  ASSERT_TRUE(files.openRead("callroll.cfg", &file).ok());
  std::string line;
  ASSERT_TRUE(file->readLine(&line).ok());
  EXPECT_EQ(line, "the board's");
}

TEST_F(WorkingFolderTest, AMissingFolderFailsAndLeavesTheFolderAsItWas) {
  EXPECT_EQ(files.changeFolder(dir / "missing").code(), fail::kPathNotFound);
  EXPECT_EQ(files.changeFolder(dir / "missing/deeper").code(),
            fail::kPathNotFound);
  std::string folder;
  ASSERT_TRUE(files.currentFolder(&folder).ok());
  EXPECT_EQ(folder, start_);
}

TEST_F(WorkingFolderTest, AFileNamedAsTheFolderIsNoFolder) {
  writeWholeFile(dir / "callroll.cfg", "x");
  EXPECT_EQ(files.changeFolder(dir / "callroll.cfg").code(),
            fail::kPathFileAccessError);
}

TEST_F(WorkingFolderTest, AnEmptyFolderNameIsABadFileName) {
  EXPECT_EQ(files.changeFolder("").code(), fail::kBadFileName);
}

}  // namespace
}  // namespace callroll
