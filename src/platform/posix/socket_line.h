// The socket line (socket_line.h) on POSIX: the board's connected TCP
// socket as descriptor N (CALLROLL_COMn=socket:N, line_devices.h).
// The serial port (posix/serial.h) uses it for such a port.
//
// The descriptor is the board's: the line never shuts it down and never
// closes it, and the door's copy goes when the program ends.
//
// Hang-up: end of input, POLLHUP, POLLRDHUP, POLLERR, an error by which the
// socket tells that the peer is gone (ECONNRESET, EPIPE, ENOTCONN and the
// like), or a termination signal (posix/waits.h). Other errors fail with the
// code of their errno (posix/error.h).
#pragma once

#include <cstddef>

#include "platform/socket_line.h"

namespace callroll {

class PosixSocketLine final : public SocketLine {
 public:
  // The line on descriptor `fd`, not yet opened.
  explicit PosixSocketLine(int fd);

  int descriptor() const { return fd_; }

 private:
  Status attach() override;
  Status readBlock(int timeoutMs, char* into, std::size_t room,
                   std::size_t* got, SerialPort::ReadResult* result) override;
  Status send(std::string_view bytes) override;
  bool peerGone() override;

  int fd_;
  bool hungUp_ = false;    // the reads and writes have met the hang-up
  bool peerGone_ = false;  // the status register has seen it first
};

}  // namespace callroll
