// The lock of the list on POSIX: a wait for a held flock sleeps in the
// kernel and leaves nothing behind, a termination signal does not end it,
// and the dot lock of a file system without locks on real files (the file
// system's clock, a holder of this host that is gone, a file this run may
// not read).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/own_file_lock.h"
#include "platform/posix/files.h"
#include "platform/posix/own_file_place.h"
#include "platform/posix/paths.h"
#include "platform/posix/waits.h"
#include "support/posix/other_user.h"
#include "support/scratch_folder.h"
#include "support/whole_file.h"

namespace callroll {
namespace {

long voluntarySwitches() {
  struct rusage usage = {};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

// Held by another open file description for the whole wait: the waiter
// wakes only at the end, and leaves no handler or pending signal behind.
TEST(LockWaitTest, AWaitForAHeldLockSleepsInTheKernelUntilItsEnd) {
  ScratchFolder dir;
  const std::string path = (dir / "b.lck").string();
  int holder = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  struct sigaction before = {}, after = {};
  ::sigaction(SIGRTMIN, nullptr, &before);
  PosixFileSystem files;
  std::unique_ptr<FileLock> lock;
  const long switches = voluntarySwitches();
  EXPECT_EQ(files.lock(path, 1000, &lock).code(), fail::kDeviceTimeout);
  // A polling wait would wake every few milliseconds: some 200 times.
  EXPECT_LE(voluntarySwitches() - switches, 5);
  ::sigaction(SIGRTMIN, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  sigset_t pending;
  ::sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGRTMIN));
  ::close(holder);
  EXPECT_TRUE(files.lock(path, 0, &lock).ok());
}

// A real SIGTERM, caught as the door catches it, while a child process
// waits: the wait goes on until the holder lets go.
TEST(LockWaitTest, ATerminationSignalDoesNotEndTheWait) {
  ScratchFolder dir;
  const std::string path = (dir / "b.lck").string();
  int holder = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(holder);  // the parent's description holds the lock
    catchTerminationSignals();
    PosixFileSystem files;
    std::unique_ptr<FileLock> lock;
    Status status = files.lock(path, 60000, &lock);
    ::_exit(status.ok() ? 0 : status.code());
  }
  ASSERT_GT(child, 0);
  ::usleep(200 * 1000);
  ::kill(child, SIGTERM);
  ::usleep(300 * 1000);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the wait ended early";
  ::close(holder);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

class PosixOwnFileTest : public ::testing::Test {
 protected:
  std::string own() const { return (dir / "LAST.ANS.lck.own").string(); }
  // The own file holding `text`, `age` seconds older than a file just
  // written (the file system's clock).
  void putOwnFile(const std::string& text, long age) {
    writeWholeFile(own(), text);
    struct stat st;
    ASSERT_EQ(::stat(own().c_str(), &st), 0);
    struct timespec times[2] = {st.st_mtim, st.st_mtim};
    times[0].tv_sec -= age;
    times[1].tv_sec -= age;
    ASSERT_EQ(::utimensat(AT_FDCWD, own().c_str(), times, 0), 0);
  }
  std::size_t filesInFolder() const {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      (void)entry;
      ++count;
    }
    return count;
  }

  ScratchFolder dir;
  PosixOwnFilePlace place;
};

TEST_F(PosixOwnFileTest, TheOwnFileIsWholeAndGoneOnceReleased) {
  std::unique_ptr<FileLock> lock;
  ASSERT_TRUE(lockByOwnFile(place, own(), monotonicMs(), &lock).ok());
  EXPECT_EQ(readWholeFile(own()),
            hostNamePart() + " " + std::to_string(::getpid()) + "\n");
  EXPECT_EQ(filesInFolder(), 1u) << "the temporary is left";
  EXPECT_TRUE(lock->held());
  lock.reset();
  EXPECT_EQ(filesInFolder(), 0u);
}

TEST_F(PosixOwnFileTest, AGoneProcessOfThisHostIsTakenOverAtOnce) {
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  putOwnFile(hostNamePart() + " " + std::to_string(gone) + "\n", 0);
  std::unique_ptr<FileLock> lock;
  EXPECT_TRUE(lockByOwnFile(place, own(), monotonicMs(), &lock).ok());
}

// The age is the file system's: a file 200 s older than one just written is
// stale whatever this machine's clock says, and one 10 s older is not.
TEST_F(PosixOwnFileTest, AnotherHostsFileIsStaleByTheFileSystemsClock) {
  putOwnFile("far-away-host 7\n", 10);
  std::unique_ptr<FileLock> lock;
  EXPECT_EQ(lockByOwnFile(place, own(), monotonicMs() + 100, &lock).code(),
            fail::kDeviceTimeout);
  EXPECT_EQ(readWholeFile(own()), "far-away-host 7\n");
  EXPECT_EQ(filesInFolder(), 1u) << "the temporary is left";
  putOwnFile("far-away-host 7\n", 200);
  EXPECT_TRUE(lockByOwnFile(place, own(), monotonicMs(), &lock).ok());
  EXPECT_EQ(filesInFolder(), 1u);
}

TEST_F(PosixOwnFileTest, AReleaseLeavesTheFileOfARunThatTookItOver) {
  std::unique_ptr<FileLock> lock;
  ASSERT_TRUE(lockByOwnFile(place, own(), monotonicMs(), &lock).ok());
  ASSERT_EQ(::unlink(own().c_str()), 0);
  putOwnFile("far-away-host 7\n", 0);
  EXPECT_FALSE(lock->held());
  lock.reset();
  EXPECT_EQ(readWholeFile(own()), "far-away-host 7\n");
}

// Runs `body` as a user who may not read the files this test makes with no
// read access for others: another user when the test runs as root (who
// reads anything), this process otherwise. Returns what `body` returns, or
// -1 when it cannot be run so.
int asAnotherReader(const std::filesystem::path& folder,
                    const std::function<int()>& body) {
  if (::geteuid() != 0) return body();
  ::chmod(folder.c_str(), 0777);
  return inChild([&] {
    if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) return -1;
    return body();
  });
}

// An own file that no holder could read back is no door's: a door reads its
// own file to know that it still holds the lock.
TEST_F(PosixOwnFileTest, AFileThatItsOwnerMayNotReadIsTakenOverAtOnce) {
  putOwnFile("far-away-host 7\n", 0);
  ASSERT_EQ(::chmod(own().c_str(), 0), 0);
  EXPECT_EQ(asAnotherReader(dir.path(),
                            [&] {
                              std::unique_ptr<FileLock> lock;
                              Status status = lockByOwnFile(
                                  place, own(), monotonicMs(), &lock);
                              return status.ok() && lock->held() ? 0 : 1;
                            }),
            0);
  EXPECT_EQ(filesInFolder(), 0u);
}

// Another user's door under a umask that gives others nothing may hold it:
// only its age tells.
TEST_F(PosixOwnFileTest, AnotherUsersFileThisRunMayNotReadIsStaleByItsAge) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "only root can make a file of another user";
  for (long age : {10L, 200L}) {
    SCOPED_TRACE(age);
    putOwnFile("far-away-host 7\n", age);
    ASSERT_EQ(::chmod(own().c_str(), 0600), 0);
    EXPECT_EQ(asAnotherReader(dir.path(),
                              [&] {
                                std::unique_ptr<FileLock> lock;
                                return lockByOwnFile(place, own(),
                                                     monotonicMs() + 100, &lock)
                                    .code();
                              }),
              age == 10 ? fail::kDeviceTimeout : 0);
  }
}

}  // namespace
}  // namespace callroll
