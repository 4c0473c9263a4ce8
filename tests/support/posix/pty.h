// A pseudo-terminal for tests of the caller's line: the test holds the
// master side, the code under test opens the slave as its device.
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
    slave_ = ::ptsname(master_);
  }
  ~Pty() { hangUp(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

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
  void hangUp() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string slave_;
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
