// The caller's line as a connected TCP socket that the board hands the door
// (a port whose device is "socket:N", line_devices.h): what every
// platform's socket line shares, with the system calls left to each
// platform's subclass (posix/socket_line.h, win32/socket_line.h).
//
// The door speaks telnet on it (telnet.h): the first open sends the door's
// offers, every read answers the client's negotiation, its commands and
// subnegotiations never make a key, and keys are read as every line reads
// them (line_keys.h). A write sends the bytes with every 255 doubled and
// nothing else changed.
//
// The socket is the board's. The line never shuts it down and never closes
// it: closing the line between the two bulletins leaves the connection as it
// is, and the next open carries on the same telnet session without offering
// again. The board keeps the caller when the door ends.
//
// Hang-up. A close or reset by the peer means the caller is gone: readChar
// reports kHungUp from then on (after the keys that came before the close),
// the modem status reads 0, and writes are dropped without a failure. A
// write that makes no progress for kLineWriteStallMs (a peer that reads
// nothing) fails with fail::kDeviceTimeout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/status.h"
#include "platform/line_keys.h"
#include "platform/platform.h"
#include "platform/telnet.h"

namespace callroll {

class SocketLine {
 public:
  // Leaves the socket open.
  virtual ~SocketLine() = default;
  SocketLine(const SocketLine&) = delete;
  SocketLine& operator=(const SocketLine&) = delete;

  // Opens the line: fails with fail::kDeviceUnavailable when the socket is
  // not open, with fail::kBadFileMode when it is no stream socket. The
  // first open sends the telnet offers; a failure to send them is the
  // open's. Opening an open line does nothing.
  Status open();
  bool isOpen() const { return open_; }
  // SerialPort::write and readChar, as described above; both fail with
  // fail::kBadFileNumber while the line is closed.
  Status write(std::string_view bytes);
  Status readChar(int timeoutMs, char* ch, SerialPort::ReadResult* result);
  // Takes the rest of a last Enter or escape sequence (LineKeys::settle),
  // then leaves the connection and the telnet session as they are.
  void close();

  // 0xB0 (DCD, DSR, CTS) while the connection is up and the line open; 0
  // once the peer has closed or reset it, and 0 while the line is closed.
  std::uint8_t modemStatus();

 protected:
  // `clock`: the platform's monotonic clock, for the keys' waits.
  explicit SocketLine(LineKeys::Clock clock);

  // What each platform does with the socket the line was made for.

  // At every open: fails as open() describes when the socket is not open
  // or no stream socket; otherwise keeps commands the door starts from
  // inheriting it (the door's own copy only; the board's is unchanged).
  virtual Status attach() = 0;
  // LineKeys::BlockSource: what has come, up to `room` bytes, waiting at
  // most timeoutMs milliseconds for the first, blocking: kHungUp from the
  // peer's close or reset on, once what came before it has been read.
  virtual Status readBlock(int timeoutMs, char* into, std::size_t room,
                           std::size_t* got,
                           SerialPort::ReadResult* result) = 0;
  // Sends all of `bytes` as they are, dropping them without a failure once
  // the peer is gone, failing with fail::kDeviceTimeout when nothing goes
  // out for kLineWriteStallMs.
  virtual Status send(std::string_view bytes) = 0;
  // Whether the peer has closed or reset the connection, looking without
  // waiting; true from then on. A close is seen even while keys sent
  // before it wait unread.
  virtual bool peerGone() = 0;

 private:
  LineKeys::BlockSource source();

  bool open_ = false;
  Telnet telnet_{Telnet::Role::kDoor};
  LineKeys keys_;
};

}  // namespace callroll
