// A TCP connection over the loopback interface for tests of the socket
// line: the door's end, as a board hands it over, and the client's end,
// which the test plays as the caller's telnet client.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace callroll {

class LoopbackConnection {
 public:
  // Both ends inheritable (no FD_CLOEXEC), as a board leaves the door's.
  LoopbackConnection() {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address),
                      &length) != 0) {
      ADD_FAILURE() << "no loopback listener";
      if (listener >= 0) ::close(listener);
      return;
    }
    client_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (client_ < 0 || ::connect(client_, reinterpret_cast<sockaddr*>(&address),
                                 length) != 0) {
      ADD_FAILURE() << "no loopback connection";
    }
    door_ = ::accept(listener, nullptr, nullptr);
    EXPECT_GE(door_, 0);
    ::close(listener);
  }
  ~LoopbackConnection() {
    hangUp();
    closeDoor();
  }
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;

  int door() const { return door_; }
  int client() const { return client_; }

  // Neither end passes to a program started from now on, but where it is
  // handed down by a number of its own: a caller's hang-up must then be the
  // last close of the client's end.
  void closeOnExec() {
    for (int end : {door_, client_})
      if (end >= 0) ::fcntl(end, F_SETFD, FD_CLOEXEC);
  }
  // Hands the client's end over to one who closes it; the connection then
  // leaves it alone.
  int takeClient() { return std::exchange(client_, -1); }

  // The client sends.
  void send(std::string_view bytes) {
    ASSERT_EQ(::send(client_, bytes.data(), bytes.size(), 0),
              static_cast<ssize_t>(bytes.size()));
  }
  // Up to `count` bytes that reached the client; fewer only when nothing
  // more comes within a few seconds (a guard against hanging, not a timing).
  std::string receive(std::size_t count) {
    std::string got;
    while (got.size() < count) {
      struct pollfd pfd = {client_, POLLIN, 0};
      if (::poll(&pfd, 1, 5000) <= 0) break;
      char buffer[256];
      ssize_t n = ::recv(client_, buffer,
                         std::min(sizeof buffer, count - got.size()), 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  // What reached the client within `ms` milliseconds; nothing at all when
  // the connection ended (a short wait that proves nothing came).
  std::string receiveWithin(int ms) {
    std::string got;
    struct pollfd pfd = {client_, POLLIN, 0};
    while (::poll(&pfd, 1, ms) > 0) {
      char buffer[256];
      ssize_t n = ::recv(client_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  // Whether the client's end has input, or the end of the connection,
  // within `ms` milliseconds.
  bool clientReadable(int ms) {
    struct pollfd pfd = {client_, POLLIN, 0};
    return ::poll(&pfd, 1, ms) > 0;
  }
  // The client hangs up: closes its end, or resets the connection.
  void hangUp(bool reset = false) {
    if (client_ < 0) return;
    if (reset) {
      struct linger abort = {1, 0};
      ::setsockopt(client_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    ::close(client_);
    client_ = -1;
  }
  void closeDoor() {
    if (door_ >= 0) ::close(door_);
    door_ = -1;
  }

 private:
  int door_ = -1;
  int client_ = -1;
};

}  // namespace callroll
