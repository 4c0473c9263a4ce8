#include "platform/posix/socket_line.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/error.h"
#include "platform/posix/waits.h"

namespace callroll {

namespace {

#ifdef POLLRDHUP
constexpr short kPeerClosed = POLLRDHUP;
#else
constexpr short kPeerClosed = 0;
#endif

// Every call is made without waiting through its flags, not by making the
// descriptor non-blocking: O_NONBLOCK belongs to the open file, which the
// board shares.
#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_DONTWAIT | MSG_NOSIGNAL;
#else
constexpr int kSendFlags = MSG_DONTWAIT;
#endif

// Errors by which the socket tells that the peer is gone.
bool peerGoneError(int err) {
  return err == ECONNRESET || err == EPIPE || err == ENOTCONN ||
         err == ETIMEDOUT || err == ECONNABORTED || err == EHOSTUNREACH ||
         err == ENETUNREACH;
}

}  // namespace

PosixSocketLine::PosixSocketLine(int fd) : SocketLine(monotonicMs), fd_(fd) {}

Status PosixSocketLine::attach() {
  struct stat st = {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    return Status::Fail(fail::kDeviceUnavailable);
  }
  int type = 0;
  socklen_t length = sizeof type;
  if (!S_ISSOCK(st.st_mode) ||
      ::getsockopt(fd_, SOL_SOCKET, SO_TYPE, &type, &length) != 0 ||
      type != SOCK_STREAM) {
    return Status::Fail(fail::kBadFileMode);
  }
  // A command the door might start must not hold the caller's connection.
  // The flag is the door's own descriptor's; the board's is unchanged.
  ::fcntl(fd_, F_SETFD, ::fcntl(fd_, F_GETFD) | FD_CLOEXEC);
  return Status();
}

Status PosixSocketLine::readBlock(int timeoutMs, char* into, std::size_t room,
                                  std::size_t* got,
                                  SerialPort::ReadResult* result) {
  return readGuarded(
      fd_, static_cast<short>(POLLIN | kPeerClosed), timeoutMs,
      [&](short) {
        // What came before a close is still read; a reset has thrown it
        // away, and recv reports the reset.
        return ::recv(fd_, into, room, MSG_DONTWAIT);
      },
      [](int err, short revents) {
        if (err == EINTR) return ReadError::kAgain;
        if (err == EAGAIN || err == EWOULDBLOCK) {
          return revents & (POLLHUP | POLLERR) ? ReadError::kHungUp
                                               : ReadError::kAgain;
        }
        return peerGoneError(err) ? ReadError::kHungUp : ReadError::kFailure;
      },
      &hungUp_, got, result);
}

// What a caller who has gone can no longer take is dropped, as on every
// line.
Status PosixSocketLine::send(std::string_view bytes) {
  if (hungUp_ || bytes.empty()) return Status();
  int err = 0;
  WriteResult written = writeGuarded(
      fd_, bytes, &err,
      [this](std::string_view rest) {
        return ::send(fd_, rest.data(), rest.size(), kSendFlags);
      },
      peerGoneError);
  return lineWriteStatus(written, err, &hungUp_);
}

// Looks, without waiting, whether the peer has gone since the last read, so
// that a register read between reads sees it too. A close is a lost carrier
// even while keys sent before it wait unread; the reads still get them.
bool PosixSocketLine::peerGone() {
  // A termination signal is a lost carrier, as on every line.
  if (terminationRequested()) hungUp_ = true;
  if (hungUp_ || peerGone_) return true;
  struct pollfd pfd = {fd_, static_cast<short>(POLLIN | kPeerClosed), 0};
  if (::poll(&pfd, 1, 0) <= 0) return false;
  if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL | kPeerClosed)) {
    peerGone_ = true;
  } else if (pfd.revents & POLLIN) {
    // Without POLLRDHUP an end of input shows as input: peek at it.
    char byte = 0;
    ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && peerGoneError(errno))) peerGone_ = true;
  }
  return peerGone_;
}

}  // namespace callroll
