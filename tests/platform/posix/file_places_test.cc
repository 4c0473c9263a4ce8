// Whether two paths name one file, as the configuration's check of the two
// bulletins asks it: existing files by their inode, files still to be made
// by the place their links lead to.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/posix/files.h"
#include "support/case_name.h"
#include "support/scratch_folder.h"
#include "support/whole_file.h"

namespace callroll {
namespace {

struct PlacesCase {
  const char* name;
  // Makes the folder's files and links; a and b are then taken inside it.
  std::function<void(const ScratchFolder&)> make;
  const char* a;
  const char* b;
  bool same;
};

void PrintTo(const PlacesCase& c, std::ostream* os) { *os << c.name; }

class FilePlacesTest : public ::testing::TestWithParam<PlacesCase> {};

TEST_P(FilePlacesTest, TellsWhetherTwoPathsNameOneFile) {
  const PlacesCase& c = GetParam();
  ScratchFolder dir;
  ::mkdir((dir / "sub").c_str(), 0755);
  c.make(dir);
  PosixFileSystem files;
  EXPECT_EQ(files.namesSameFile(dir / c.a, dir / c.b), c.same);
  EXPECT_EQ(files.namesSameFile(dir / c.b, dir / c.a), c.same);
}

void nothing(const ScratchFolder&) {}
void twoFiles(const ScratchFolder& dir) {
  writeWholeFile(dir / "a", "1");
  writeWholeFile(dir / "b", "1");
}
void hardLink(const ScratchFolder& dir) {
  writeWholeFile(dir / "a", "1");
  ::link((dir / "a").c_str(), (dir / "b").c_str());
}
void fileLink(const ScratchFolder& dir) {
  writeWholeFile(dir / "a", "1");
  ::symlink("a", (dir / "b").c_str());
}
void danglingLink(const ScratchFolder& dir) {
  ::symlink("a", (dir / "b").c_str());
}
void folderLink(const ScratchFolder& dir) {
  ::symlink(dir.path().c_str(), (dir / "sub/up").c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FilePlacesTest,
    ::testing::Values(
        PlacesCase{"OnePathTwiceBeforeTheFileExists", nothing, "a", "a", true},
        PlacesCase{"TwoSpellingsOfOnePath", nothing, "a", "sub/../a", true},
        PlacesCase{"TwoFilesOfTheSameBytes", twoFiles, "a", "b", false},
        PlacesCase{"TwoPathsNotYetMade", nothing, "a", "b", false},
        PlacesCase{"AHardLink", hardLink, "a", "b", true},
        PlacesCase{"ALinkToTheFile", fileLink, "a", "b", true},
        PlacesCase{"ALinkToTheOtherPathNotYetMade", danglingLink, "a", "b",
                   true},
        PlacesCase{"AFolderLinkLeadingToTheSameName", folderLink, "a",
                   "sub/up/a", true},
        PlacesCase{"OneFileThereAndOneNot", fileLink, "a", "c", false}),
    CaseName());

TEST(FilePlacesTest, AnEmptyPathNamesNoFile) {
  PosixFileSystem files;
  EXPECT_FALSE(files.namesSameFile("", ""));
  EXPECT_FALSE(files.namesSameFile(std::string("a\0b", 3), "a"));
}

}  // namespace
}  // namespace callroll
