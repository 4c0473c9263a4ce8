#include "platform/posix/system.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/scratch_folder.h"
#include "support/whole_file.h"

extern char** environ;

namespace callroll {
namespace {

TEST(PosixEnvironmentTest, EntriesAreNumberedFromOneInTheEnvironmentsOrder) {
  ::setenv("CALLROLL_TEST_ENTRY", "a=b c", 1);
  PosixEnvironment environment;
  std::string entry;
  EXPECT_FALSE(environment.entry(0, &entry));
  EXPECT_FALSE(environment.entry(-1, &entry));
  int found = 0;
  int count = 0;
  // Leaves count at the last valid number. Entry n is environ[n - 1], so after 40 entries
  // environ[40] must be the closing null pointer.
  for (int n = 1; environment.entry(n, &entry); ++n) {
    count = n;
    if (entry == "CALLROLL_TEST_ENTRY=a=b c") found = n;
  }
  ASSERT_GT(found, 0);
  EXPECT_EQ(std::string(environ[found - 1]), "CALLROLL_TEST_ENTRY=a=b c");
  EXPECT_EQ(environ[count], nullptr);
  ::unsetenv("CALLROLL_TEST_ENTRY");
}

TEST(PosixEnvironmentTest, RunsTheCommandThroughTheShellAndWaitsForIt) {
  ScratchFolder dir;
  PosixEnvironment environment;
  std::string file = dir / "out";
  ASSERT_TRUE(
      environment.runCommand("sleep 0.1; printf '%s' \"$0\" > '" + file + "'")
          .ok());
  EXPECT_EQ(readWholeFile(file), "sh");
}

TEST(PosixEnvironmentTest, ACommandThatFailsIsNotReported) {
  PosixEnvironment environment;
  EXPECT_TRUE(environment.runCommand("exit 3").ok());
  // The shell itself gives a nonzero status for a path it cannot find, and that too must come back
  // as ok.
  EXPECT_TRUE(environment.runCommand("/no/such/interpreter /c").ok());
}

// Only a lower bound: a wait of 100 ms moves the reading on by at least
// that much.
TEST(PosixClockTest, ElapsedTimeGoesOnByAtLeastTheTimeWaited) {
  PosixClock clock;
  long long before = clock.elapsedMs();
  ::poll(nullptr, 0, 100);
  EXPECT_GE(clock.elapsedMs() - before, 100);
}

TEST(PosixClockTest, GivesTheLocalDateAndTimeOfDayInRange) {
  PosixClock clock;
  ClockTime time;
  // Out of range on purpose, so a now() that left the month alone would fail.
  time.month = 0;
  ASSERT_TRUE(clock.now(&time).ok());
  EXPECT_GE(time.month, 1);
  EXPECT_LE(time.month, 12);
  EXPECT_GE(time.day, 1);
  EXPECT_LE(time.day, 31);
  EXPECT_GE(time.hour, 0);
  EXPECT_LE(time.hour, 23);
  EXPECT_GE(time.minute, 0);
  EXPECT_LE(time.minute, 59);
}

// Only a process known not to exist is gone: this one, another user's
// (init, which this process may not signal unless it is root) and ids no
// single process has are not.
TEST(ProcessGoneTest, IsTrueOnlyForAProcessThatHasEnded) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_TRUE(processGone(child));
  for (long pid : {static_cast<long>(::getpid()), 1L, 0L, -1L}) {
    SCOPED_TRACE(pid);
    EXPECT_FALSE(processGone(pid));
  }
}

}  // namespace
}  // namespace callroll
