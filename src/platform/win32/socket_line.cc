#include "platform/win32/socket_line.h"

#include <windows.h>

#include <algorithm>

#include "platform/platform.h"
#include "platform/win32/error.h"
#include "platform/win32/waits.h"

namespace callroll {

namespace {

constexpr long long kSliceMs = 50;
constexpr int kSendPiece = 512;

// 0, or the error of WSAStartup, whose outcome holds for the whole run.
int startWinsock() {
  static const int started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return started;
}

}  // namespace

Win32SocketLine::Win32SocketLine(SOCKET socket)
    : SocketLine(monotonicMs), socket_(socket) {}

Status Win32SocketLine::attach() {
  if (int err = startWinsock(); err != 0) {
    return Status::Fail(socketFailureCode(err));
  }
  int type = 0;
  int length = sizeof type;
  if (::getsockopt(socket_, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type),
                   &length) != 0) {
    // A handle that is open but no socket (a pipe, a file) is the wrong
    // kind of line; no handle at all is no line.
    DWORD flags = 0;
    if (!::GetHandleInformation(reinterpret_cast<HANDLE>(socket_), &flags)) {
      return Status::Fail(fail::kDeviceUnavailable);
    }
    return Status::Fail(fail::kBadFileMode);
  }
  if (type != SOCK_STREAM) return Status::Fail(fail::kBadFileMode);
  // A command the door might start must not hold the caller's connection.
  // The flag is the door's own handle's; the board's is unchanged.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(socket_), HANDLE_FLAG_INHERIT,
                         0);
  return Status();
}

Status Win32SocketLine::readBlock(int timeoutMs, char* into, std::size_t room,
                                  std::size_t* got,
                                  SerialPort::ReadResult* result) {
  const long long deadline = monotonicMs() + std::max(timeoutMs, 0);
  while (!noticeTermination()) {
    long long left = std::max(deadline - monotonicMs(), 0LL);
    bool ready = false;
    Status waited = wait(false, std::min(left, kSliceMs), &ready);
    if (!waited.ok()) return waited;
    if (!ready) {
      if (monotonicMs() >= deadline) {
        *result = SerialPort::ReadResult::kTimeout;
        return Status();
      }
      continue;
    }
    // Input is there, or its end: recv returns at once. What came before a
    // close is still read; a reset has thrown it away, and recv reports it.
    int n = ::recv(socket_, into,
                   static_cast<int>(std::min<std::size_t>(room, 1 << 16)), 0);
    if (n > 0) {
      *got = static_cast<std::size_t>(n);
      *result = SerialPort::ReadResult::kChar;
      return Status();
    }
    if (n == 0) {
      hungUp_ = true;  // the peer closed the connection
      break;
    }
    if (Status failed = afterError(); !failed.ok()) return failed;
  }
  *result = SerialPort::ReadResult::kHungUp;
  return Status();
}

// What a caller who has gone can no longer take is dropped, as on every
// line.
Status Win32SocketLine::send(std::string_view bytes) {
  long long lastProgress = monotonicMs();
  while (!bytes.empty() && !noticeTermination()) {
    long long left = kLineWriteStallMs - (monotonicMs() - lastProgress);
    if (left <= 0) return Status::Fail(fail::kDeviceTimeout);
    bool ready = false;
    Status waited = wait(true, std::min(left, kSliceMs), &ready);
    if (!waited.ok()) return waited;
    if (!ready) continue;
    int piece =
        static_cast<int>(std::min<std::size_t>(bytes.size(), kSendPiece));
    int n = ::send(socket_, bytes.data(), piece, 0);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      lastProgress = monotonicMs();
      continue;
    }
    if (n == 0) {
      waitFor(nullptr,
              static_cast<DWORD>(kSliceMs));  // took nothing: wait, not spin
      continue;
    }
    if (Status failed = afterError(); !failed.ok()) return failed;
  }
  return Status();
}

// A call that would have waited, or was interrupted, is simply made again
// after the next wait.
Status Win32SocketLine::afterError() {
  int err = ::WSAGetLastError();
  if (err == WSAEWOULDBLOCK || err == WSAEINTR) return Status();
  if (isSocketHangUpError(err)) {
    hungUp_ = true;
    return Status();
  }
  return Status::Fail(socketFailureCode(err));
}

// A register read between reads must see the close too, even while keys
// sent before it wait unread (the reads still get them).
bool Win32SocketLine::peerGone() {
  if (noticeTermination() || peerGone_) return true;
  WSAPOLLFD look = {};
  look.fd = socket_;
  look.events = POLLRDNORM;
  if (::WSAPoll(&look, 1, 0) <= 0) return false;
  if (look.revents & (POLLHUP | POLLERR | POLLNVAL)) {
    peerGone_ = true;
  } else if (look.revents & POLLRDNORM) {
    // A close that WSAPoll shows only as input: peek at it.
    char byte = 0;
    int n = ::recv(socket_, &byte, 1, MSG_PEEK);
    if (n == 0 || (n < 0 && isSocketHangUpError(::WSAGetLastError()))) {
      peerGone_ = true;
    }
  }
  return peerGone_;
}

bool Win32SocketLine::noticeTermination() {
  if (terminationRequested()) hungUp_ = true;
  return hungUp_;
}

Status Win32SocketLine::wait(bool output, long long waitMs, bool* ready) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(socket_, &set);
  timeval limit = {static_cast<long>(waitMs / 1000),
                   static_cast<long>((waitMs % 1000) * 1000)};
  int n = ::select(0, output ? nullptr : &set, output ? &set : nullptr, nullptr,
                   &limit);
  if (n == SOCKET_ERROR) {
    int err = ::WSAGetLastError();
    if (err == WSAEINTR) {
      *ready = false;
      return Status();
    }
    if (isSocketHangUpError(err)) {
      // The next recv or send meets the hang-up and says so.
      *ready = true;
      return Status();
    }
    return Status::Fail(socketFailureCode(err));
  }
  *ready = n > 0;
  return Status();
}

}  // namespace callroll
