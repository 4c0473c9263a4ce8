// The caller's line as a connected TCP socket that the board hands the door
// (CALLROLL_COMn=socket:N, posix_line_devices.h), on POSIX. The serial port
// (posix_serial.h) uses it for such a port.
//
// The door speaks telnet on it (telnet.h): the first open sends the door's
// offers, every read answers the client's negotiation, its commands and
// subnegotiations never make a key, and keys are read as every line reads
// them (line_keys.h). A write sends the bytes with every 255 doubled and
// nothing else changed.
//
// The descriptor is the board's. The line never shuts it down and never
// closes it: closing the line between the two bulletins leaves the
// connection as it is, and the next open carries on the same telnet session
// without offering again. The door's copy of the descriptor goes when the
// program ends, and the board keeps the caller.
//
// Hang-up. A close or reset by the peer (end of input, POLLHUP, POLLRDHUP,
// POLLERR, ECONNRESET) means the caller is gone: readChar reports kHungUp
// from then on (after the keys that came before the close), the modem
// status reads 0, and writes are dropped without a failure. A write that
// makes no progress for 60 seconds (a peer that reads nothing) fails with
// fail::kDeviceTimeout. Other errors fail with the code of their errno
// (posix_error.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/status.h"
#include "platform/line_keys.h"
#include "platform/platform.h"
#include "platform/telnet.h"

namespace callroll {

class PosixSocketLine {
 public:
  // The line on descriptor `fd`, not yet opened.
  explicit PosixSocketLine(int fd);
  // Leaves the descriptor open.
  ~PosixSocketLine() = default;
  PosixSocketLine(const PosixSocketLine&) = delete;
  PosixSocketLine& operator=(const PosixSocketLine&) = delete;

  int descriptor() const { return fd_; }

  // Opens the line: fails with fail::kDeviceUnavailable when the descriptor
  // is not open, with fail::kBadFileMode when it is no stream socket. The
  // first open sends the telnet offers; a failure to send them is the
  // open's. Opening an open line does nothing.
  Status open();
  bool isOpen() const { return open_; }
  // SerialPort::write and readChar, as described above; both fail with
  // fail::kBadFileNumber while the line is closed.
  Status write(std::string_view bytes);
  Status readChar(int timeoutMs, char* ch, SerialPort::ReadResult* result);
  // Leaves the connection and the telnet session as they are.
  void close() { open_ = false; }

  // 0xB0 (DCD, DSR, CTS) while the connection is up and the line open; 0
  // once the peer has closed or reset it, and 0 while the line is closed.
  std::uint8_t modemStatus();

 private:
  Status readByte(int timeoutMs, char* byte, SerialPort::ReadResult* result);
  Status send(std::string_view bytes);
  bool noticeHangUp();

  int fd_;
  bool open_ = false;
  bool hungUp_ = false;    // the reads and writes have met the hang-up
  bool peerGone_ = false;  // the status register has seen it first
  Telnet telnet_{Telnet::Role::kDoor};
  LineKeys keys_;
};

}  // namespace callroll
