// A pseudo-terminal for tests of the caller's line: the test holds the
// master side, the code under test (or the program the test starts) opens
// the slave as its device.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace callroll {

class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return;
    }
    // A program the test starts gets the slave only, never the master.
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    slave_ = ::ptsname(master_);
  }
  ~Pty() { hangUp(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int master() const { return master_; }
  // Whether the caller's end is still there (not hung up).
  bool up() const { return master_ >= 0; }
  const std::string& slave() const { return slave_; }
  void send(std::string_view bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  // Up to `count` bytes that the slave wrote; fewer only when nothing more
  // comes within a few seconds (a guard against hanging, not a timing).
  std::string receive(std::size_t count) {
    std::string got;
    while (got.size() < count) {
      struct pollfd pfd = {master_, POLLIN, 0};
      if (::poll(&pfd, 1, 5000) <= 0) break;
      char buffer[256];
      ssize_t n =
          ::read(master_, buffer, std::min(sizeof buffer, count - got.size()));
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  // The caller hangs up.
  void hangUp() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string slave_;
};

// A pseudo-terminal whose slave side the test holds open as well (the
// keeper) until it releases it, so that the master sees no hang-up before
// the program under test first opens the slave.
class KeptPty : public Pty {
 public:
  KeptPty() {
    if (up()) keeper_ = ::open(slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~KeptPty() { releaseKeeper(); }

  bool ready() const { return up() && keeper_ >= 0; }
  int keeper() const { return keeper_; }
  void releaseKeeper() {
    if (keeper_ >= 0) ::close(keeper_);
    keeper_ = -1;
  }

 private:
  int keeper_ = -1;
};

// The present terminal settings of the pty's slave side.
inline struct termios slaveMode(const std::string& slave) {
  struct termios mode = {};
  int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::tcgetattr(fd, &mode), 0);
  ::close(fd);
  return mode;
}

}  // namespace callroll
