// The caller's line on Windows.
//
// Opening. The descriptor (serial_descriptor.h) names the port; the port
// names the line (line_devices.h): by default port N (1 to 4) is
// "\\.\COMN". A bare "COMn" (any number) is taken as "\\.\COMn", so that
// COM10 and above work too; any other name is a path used as it is, but for
// "stdio" (in any case), the line of standard input and output that POSIX
// has and Windows does not: its open fails with fail::kBadFileName and no
// file of that name is opened. A serial device gets the descriptor's speed (any
// speed the driver takes), parity, data and stop bits, binary mode, no flow
// control of any kind, DTR and RTS raised, and reads in 50 ms slices
// (COMMTIMEOUTS). A device that is no serial port (a named pipe, NUL, a
// file) is used as it is, without speed or framing. Every read and write is
// overlapped and waited for in a bounded wait, then cancelled.
//
// With "socket:N" (N a SOCKET value in decimal) the line is the board's
// telnet connection on that inherited socket (win32/socket_line.h,
// system_serial_port.h).
//
// The board's port stays open. Closing a serial line waits (bounded, as a
// write) until the driver has sent what it holds, and keeps its handle, so
// that the driver does not drop DTR between the two passes; opening the same
// device again takes that handle back and sets it up anew. The handle is let
// go when the port is destroyed, after the exit has raised DTR.
//
// Failure codes of open:
//   fail::kFileAlreadyOpen     the port is open already
//   fail::kBadFileName         as parseSerialDescriptor, a "stdio" device,
//                              or a "socket:" value that names no socket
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
//     while the connection is up; 0 once it hung up, and 0 while no line is
//     open.
//   modem control: bit 0 DTR and bit 1 RTS as last set (Windows cannot read
//     them back), 0x03 after an open and where nothing is known; a write
//     sets DTR and RTS with EscapeCommFunction on the open or kept handle.
#pragma once

// Winsock's header must come before windows.h.
#include <winsock2.h>

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/env_lookup.h"
#include "platform/line_devices.h"
#include "platform/line_keys.h"
#include "platform/serial_descriptor.h"
#include "platform/socket_line.h"
#include "platform/system_serial_port.h"

namespace callroll {

// The device of a line of kind kSystem named `name` on port `port`, as
// described above.
std::string win32DevicePath(const std::string& name, int port);

// The modem status register for the MS_* bits of GetCommModemStatus.
std::uint8_t modemStatusFromBits(DWORD bits);

// Puts the descriptor's speed and framing, and the door's fixed settings
// (binary, no flow control, DTR and RTS on, no abort on error), into `dcb`,
// leaving its other fields as they are.
void applyDescriptor(const SerialDescriptor& d, DCB* dcb);

class Win32SerialPort final : public SystemSerialPort {
 public:
  explicit Win32SerialPort(EnvLookup env);
  ~Win32SerialPort() override;

 private:
  // What the open handle is: a serial port, or another device read and
  // written as a stream (a pipe, NUL, a file). A socket line is
  // SystemSerialPort's.
  enum class Kind { kComm, kStream };

  std::unique_ptr<SocketLine> makeSocketLine(int socket) override;

  // A serial port or stream line, as described above.
  Status openDevice(const LineDevice& device,
                    const SerialDescriptor& d) override;
  Status openComm(HANDLE handle, const SerialDescriptor& d);
  Status writeDevice(std::string_view bytes) override;
  Status readDeviceChar(int timeoutMs, char* ch, ReadResult* result) override;
  // One byte of a serial port or stream line, as SerialPort::readChar.
  Status readByte(int timeoutMs, char* ch, ReadResult* result);
  LineKeys::BlockSource blockSource();
  Status closeDevice() override;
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

  // The modem registers, as described above.
  std::uint8_t deviceStatus() override;
  std::uint8_t deviceControl() override;
  Status setDeviceControl(std::uint8_t value) override;

  bool hungUp_ = false;
  Kind kind_ = Kind::kStream;
  bool pipe_ = false;
  bool disk_ = false;  // a file as the line: transfers need offsets
  std::uint64_t position_ = 0;
  HANDLE event_;  // signals the end of each transfer
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::string device_;
  // The serial port's handle, kept after a close so that DTR stays up.
  HANDLE kept_ = INVALID_HANDLE_VALUE;
  std::string keptDevice_;
  std::uint8_t control_ = 0x03;
  // The keys of a serial port or stream line.
  LineKeys keys_;
};

}  // namespace callroll
