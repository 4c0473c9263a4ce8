// The socket line (socket_line.h) on Windows: the board's connected TCP
// socket, a Winsock SOCKET that the door inherited from the board, given as
// its value in decimal (CALLROLL_COMn=socket:N, or the command line's
// --socket N and a DOOR32.SYS of comm type 2). The serial port
// (win32/serial.h) uses it for such a port.
//
// Winsock is started (WSAStartup, version 2.2) once for the process, at the
// first open of any socket line, and never cleaned up: the board's socket
// must outlive the door's use of it.
//
// The socket is the board's: the line never shuts it down and never closes
// it. Nothing is changed on it either, not even its blocking mode, which
// the board shares. Reads wait with select in slices of at most 50 ms; a
// write sends pieces of at most 512 bytes, each once select says the socket
// takes more, so that a blocking socket's send never waits. A console
// control event (win32/waits.h) ends a read or write within a slice
// and is a hang-up from then on.
//
// Hang-up: recv of no bytes (the peer's close), a reset, or any other error
// by which Winsock tells that the connection is gone (win32/error.h). The
// status register sees a close without a read while nothing waits unread;
// behind keys sent before it, Winsock shows a close only where WSAPoll
// reports POLLHUP for it (wine does not), and otherwise once those keys are
// read. Other errors fail with their code (win32/error.h).
#pragma once

#include <cstddef>

#include <winsock2.h>

#include "platform/socket_line.h"

namespace callroll {

class Win32SocketLine final : public SocketLine {
 public:
  // The line on socket `socket`, not yet opened.
  explicit Win32SocketLine(SOCKET socket);

  SOCKET socket() const { return socket_; }

 private:
  Status attach() override;
  Status readBlock(int timeoutMs, char* into, std::size_t room,
                   std::size_t* got, SerialPort::ReadResult* result) override;
  Status send(std::string_view bytes) override;
  bool peerGone() override;
  // Waits at most waitMs for the socket to have input (or its end), or to
  // take output: *ready tells which came first.
  Status wait(bool output, long long waitMs, bool* ready);
  // What the Winsock error of a failed recv or send means: nothing (the
  // call is made again), the hang-up (hungUp_ set), or a failure.
  Status afterError();
  // A console control event is a hang-up (win32/waits.h): sets
  // hungUp_ once one came. Returns hungUp_.
  bool noticeTermination();

  SOCKET socket_;
  bool hungUp_ = false;    // the reads and writes have met the hang-up
  bool peerGone_ = false;  // the status register has seen it first
};

}  // namespace callroll
