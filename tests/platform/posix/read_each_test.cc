// How the POSIX file layer holds the descriptors of FileSystem::readEach:
// the closes put off to be made many at once (deferred_closes.h) may close
// only its own descriptors, never more than a batch at a time, and never
// leave one open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/deferred_closes.h"
#include "platform/posix/files.h"
#include "support/scratch_folder.h"
#include "support/whole_file.h"

namespace callroll {
namespace {

// The descriptors this process has open.
std::size_t openDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

std::vector<std::string> filesIn(const ScratchFolder& dir, int count) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    paths.push_back(dir / ("LIST.pending." + std::to_string(i)));
    writeWholeFile(paths.back(), "row\r\n");
  }
  return paths;
}

class ReadEachTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/proc/self/fd"))
      GTEST_SKIP() << "no /proc/self/fd to count descriptors by";
  }
};

TEST_F(ReadEachTest, HoldsAtMostABatchOpenAndLeavesNoneOpen) {
  ScratchFolder dir;
  const std::vector<std::string> paths =
      filesIn(dir, 2 * DeferredCloses::kMaxHeld + 10);
  PosixFileSystem files;
  const std::size_t before = openDescriptors();
  std::size_t most = 0, read = 0;
  files.readEach(paths,
                 [&](std::size_t index, const Status& opened, InputFile* file) {
                   ASSERT_TRUE(opened.ok());
                   std::string line;
                   if (file->readLine(&line).ok() && line == "row") ++read;
                   if (index % 3 == 0) file->close();
                   most = std::max(most, openDescriptors() - before);
                 });
  EXPECT_EQ(read, paths.size());
  // The count itself holds one more, its folder's.
  EXPECT_LE(most, DeferredCloses().bound() + 1);
  EXPECT_GT(most, 2u) << "the closes were not put off";
  EXPECT_EQ(openDescriptors(), before);
}

// Descriptors of other owners among the numbers the files get: one open
// before (in a gap below), one opened while a file is read. Both stay open.
TEST_F(ReadEachTest, ClosesNoDescriptorOfAnotherOwner) {
  ScratchFolder dir;
  const std::vector<std::string> paths = filesIn(dir, 20);
  int gap = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int before = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(gap, 0);
  ASSERT_GE(before, 0);
  ::close(gap);  // the first file gets this number, the next ones go past
  int during = -1;
  PosixFileSystem files;
  const std::size_t count = openDescriptors();
  files.readEach(paths,
                 [&](std::size_t index, const Status& opened, InputFile*) {
                   ASSERT_TRUE(opened.ok());
                   if (index == 10)
                     during = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                 });
  ASSERT_GE(during, 0);
  EXPECT_TRUE(isOpen(before));
  EXPECT_TRUE(isOpen(during));
  EXPECT_EQ(openDescriptors(), count + 1);
  ::close(before);
  ::close(during);
}

// The batch leaves room under the limit of open files: an eighth of it,
// never more than kMaxHeld, never none.
TEST_F(ReadEachTest, TheBatchIsAnEighthOfTheLimitOfOpenFiles) {
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  struct Case {
    rlim_t limit;
    std::size_t bound;
  } cases[] = {{80, 10}, {7, 1}, {4096, DeferredCloses::kMaxHeld}};
  for (const Case& c : cases) {
    if (old.rlim_max != RLIM_INFINITY && c.limit > old.rlim_max) continue;
    struct rlimit set = old;
    set.rlim_cur = c.limit;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &set), 0);
    const std::size_t bound = DeferredCloses().bound();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_EQ(bound, c.bound) << c.limit;
  }
}

// Fewer descriptors left than a batch: the files held are closed when the
// next cannot be opened, and every file is read.
TEST_F(ReadEachTest, RunningOutOfDescriptorsClosesThoseHeldFirst) {
  ScratchFolder dir;
  const std::vector<std::string> paths = filesIn(dir, 40);
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  // A limit of 64 (a batch of 8) with all but 4 descriptors taken.
  constexpr int kLimit = 64;
  std::vector<int> taken;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
    taken.push_back(fd);
    if (fd >= kLimit - 5) break;
  }
  if (taken.empty() || taken.back() != kLimit - 5) {
    for (int fd : taken) ::close(fd);
    GTEST_SKIP() << "this process already holds descriptors past " << kLimit;
  }
  struct rlimit tight = old;
  tight.rlim_cur = kLimit;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  PosixFileSystem files;
  std::vector<int> codes;
  files.readEach(paths, [&](std::size_t, const Status& opened, InputFile*) {
    codes.push_back(opened.code());
  });
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
  for (int fd : taken) ::close(fd);
  EXPECT_EQ(codes, std::vector<int>(paths.size(), 0));
}

}  // namespace
}  // namespace callroll
