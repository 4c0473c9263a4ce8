// The caller's line on Windows.
//
// Opening. The descriptor (serial_descriptor.h) names the port; the port
// names the device: port N (1 to 4) is the device named by the environment
// variable CALLROLL_COMN, by default "\\.\COMN". A bare "COMn" (any number)
// is taken as "\\.\COMn", so that COM10 and above work too; any other value
// is a path used as it is, but for "stdio" (in any case), the line of
// standard input and output that POSIX has and Windows does not: its open
// fails with fail::kBadFileName and no file of that name is opened. A serial
// device gets the descriptor's speed (any
// speed the driver takes), parity, data and stop bits, binary mode, no flow
// control of any kind, DTR and RTS raised, and reads in 50 ms slices
// (COMMTIMEOUTS). A device that is no serial port (a named pipe, NUL, a
// file) is used as it is, without speed or framing. Every read and write is
// overlapped and waited for in a bounded wait, then cancelled.
//
// With "socket:N" (socket_device.h; N a SOCKET value in decimal) the line
// is the board's telnet connection on that inherited socket
// (win32/socket_line.h), which the port keeps from its first open to its
// destruction; a value "socket:" followed by anything but a number fails
// with fail::kBadFileName, and the modem control register then reads 0x03
// and ignores writes.
//
// The board's port stays open. Closing a serial line waits (bounded, as a
// write) until the driver has sent what it holds, and keeps its handle, so
// that the driver does not drop DTR between the two passes; opening the same
// device again takes that handle back and sets it up anew. The handle is let
// go when the port is destroyed, after the exit has raised DTR.
//
// Failure codes of open:
//   fail::kFileAlreadyOpen     the port is open already
//   fail::kBadFileName         as parseSerialDescriptor, or a "stdio" device
//   fail::kBadFileMode         as parseSerialDescriptor, or a speed or
//                              framing that the driver refuses
//   fail::kDeviceUnavailable   the device does not exist or another program
//                              holds it
//   otherwise                  the code of the Windows error (win32/error.h)
//
// A console control event (win32/waits.h) is a hang-up on every line:
// a read or write waiting for the device ends within a slice, and from then
// on reads report ReadResult::kHungUp, writes are dropped and the modem
// status reads 0; a close does not wait for the driver's queue.
//
// Writing: a write that makes no progress for 60 seconds fails with
// fail::kDeviceTimeout. Reading: the wait for a character goes in 50 ms
// slices up to its time-out. On a line that is no serial port, the end of
// input or a broken pipe is a hang-up: readChar reports ReadResult::kHungUp
// from then on, the modem status reads 0, and writes are dropped. Using a
// closed line fails with fail::kBadFileNumber; closing one does nothing.
//
// Keys. readChar gives the caller's keys as line_keys.h makes them from the
// bytes of every line: a LF or NUL right after a CR is part of that Enter.
//
// Modem registers, as the emulated UART (win32/io_ports.h) answers them:
//   modem status: on a serial port, from GetCommModemStatus: DCD 0x80, RI
//     0x40, DSR 0x20, CTS 0x10; on another device and on a socket 0xB0
//     while the connection is up; 0 once it hung up, and 0 while no line is open.
//   modem control: bit 0 DTR and bit 1 RTS as last set (Windows cannot read
//     them back), 0x03 after an open and where nothing is known; a write
//     sets DTR and RTS with EscapeCommFunction on the open or kept handle.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/env_lookup.h"
#include "platform/line_keys.h"
#include "platform/platform.h"
#include "platform/serial_descriptor.h"
#include "platform/win32/socket_line.h"

namespace callroll {

// The device of port `port` (1 to 4) under `env`, as described above.
std::string win32LineDevice(const EnvLookup& env, int port);

// The modem status register for the MS_* bits of GetCommModemStatus.
std::uint8_t modemStatusFromBits(DWORD bits);

// Puts the descriptor's speed and framing, and the door's fixed settings
// (binary, no flow control, DTR and RTS on, no abort on error), into `dcb`,
// leaving its other fields as they are.
void applyDescriptor(const SerialDescriptor& d, DCB* dcb);

class Win32SerialPort final : public SerialPort {
 public:
  explicit Win32SerialPort(EnvLookup env);
  ~Win32SerialPort() override;
  Win32SerialPort(const Win32SerialPort&) = delete;
  Win32SerialPort& operator=(const Win32SerialPort&) = delete;

  Status open(const std::string& descriptor) override;
  bool isOpen() const override;
  Status write(std::string_view bytes) override;
  Status readChar(int timeoutMs, char* ch, ReadResult* result) override;
  Status close() override;

  std::uint8_t modemStatus();
  std::uint8_t modemControl();
  Status setModemControl(std::uint8_t value);

 private:
  // What the open handle is: a serial port, or another device read and
  // written as a stream (a pipe, NUL, a file). A socket line is a third
  // kind beside these.
  enum class Kind { kComm, kStream };

  Status openComm(HANDLE handle, const SerialDescriptor& d);
  Status openSocket(int socket);
  // One byte of a serial port or stream line, as SerialPort::readChar.
  Status readByte(int timeoutMs, char* ch, ReadResult* result);
  LineKeys::BlockSource blockSource();
  // One overlapped read or write of the open handle, waited for at most
  // waitMs and cancelled when not done by then (*cancelled). *count: the
  // bytes moved. Returns 0 or the Windows error.
  DWORD transfer(bool writing, char* data, DWORD size, DWORD waitMs,
                 DWORD* count, bool* cancelled);
  // What a failed transfer means: a hang-up (hungUp_ set, success), or a
  // failure with the code of `err`.
  Status transferFailure(DWORD err);
  // A console control event is a lost carrier: sets hungUp_ once one came.
  // Returns hungUp_.
  bool noticeTermination();
  // Waits until the driver has sent what it holds for `handle` (bounded, and
  // ended by a console control event).
  void drainOutput(HANDLE handle);

  EnvLookup env_;
  bool open_ = false;
  bool hungUp_ = false;
  Kind kind_ = Kind::kStream;
  bool pipe_ = false;
  bool disk_ = false;          // a file as the line: transfers need offsets
  std::uint64_t position_ = 0;
  HANDLE event_;               // signals the end of each transfer
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::string device_;
  // The serial port's handle, kept after a close so that DTR stays up.
  HANDLE kept_ = INVALID_HANDLE_VALUE;
  std::string keptDevice_;
  std::uint8_t control_ = 0x03;
  // The keys of a serial port or stream line.
  LineKeys keys_;
  // The socket line, kept over closes; onSocket_ while it is the open line.
  std::unique_ptr<Win32SocketLine> socket_;
  bool onSocket_ = false;
};

}  // namespace callroll
