// What the termination tests of every system share: the cases, each
// naming one wait of the platform, which the system's tests run after a
// termination (a signal on POSIX, a console control event on Windows) has
// come, and the check of the one wait that a termination does not end.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "platform/platform.h"

#ifdef _WIN32
#include "platform/win32/waits.h"
#else
#include "platform/posix/waits.h"
#endif

namespace callroll {

// One wait of the platform and whether it ended as the termination asks.
struct WaitCase {
  const char* name;
  // Runs the wait; true when its outcome is the one a lost carrier gives.
  std::function<bool()> wait;
};

inline void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

// Each case starts and ends with no termination come.
class EveryWaitTest : public ::testing::TestWithParam<WaitCase> {
 protected:
  void SetUp() override { setTerminationForTest(false); }
  void TearDown() override { setTerminationForTest(false); }
};

// Takes the lock of `path`, which another holds, with `files` after a
// termination has come, while `release`, on a thread of its own, lets the
// other's hold go: the lock is taken, the wait for it not ended.
inline void expectLockTakenOnceReleased(FileSystem& files,
                                        const std::string& path, int waitMs,
                                        const std::function<void()>& release) {
  setTerminationForTest(true);
  std::thread releasing(release);
  std::unique_ptr<FileLock> lock;
  Status status = files.lock(path, waitMs, &lock);
  releasing.join();
  setTerminationForTest(false);
  EXPECT_TRUE(status.ok()) << status.code();
  EXPECT_TRUE(lock);
}

}  // namespace callroll
