// The caller's line on POSIX.
//
// Opening. The descriptor (serial_descriptor.h) names the port; the port
// names the line (line_devices.h): by default port N is /dev/ttyS0 to
// /dev/ttyS3 for N = 1 to 4, and any other name is the path of the device.
// A device is opened without waiting for carrier and set up as
// posix/termios.h describes. A device that
// is not a terminal (a FIFO, /dev/null) is used as it is. With "stdio" the
// descriptor is checked but speed and framing are left as the board set
// them: standard input and output, where they are terminals, get the raw
// input and output settings at the first open and keep them until the port
// is destroyed, when their previous settings come back (so nothing the
// caller types while the line is closed between two opens is echoed).
// Closing a "stdio" line never closes descriptors 0 and 1. A pseudo-terminal
// has no DTR and hangs up when its last descriptor closes, so closing such a
// line keeps its descriptor open until the line is opened again or the port
// is destroyed.
// With "socket:N" the line is the board's telnet connection on descriptor N
// (posix/socket_line.h, system_serial_port.h); the registers then read as
// for a line without modem lines.
// Opening a line leaves the signals as they are: a SIGHUP from a caller who
// hangs up is a termination signal, which ends the run as a lost carrier
// does (posix/waits.h). SIGPIPE is the whole program's matter: the platform
// ignores it when it is built (posix/platform.h).
//
// Failure codes of open:
//   fail::kFileAlreadyOpen     the port is open already
//   fail::kBadFileName         as parseSerialDescriptor, or a "socket:"
//                              value that names no descriptor
//   fail::kBadFileMode         as parseSerialDescriptor, or a speed or
//                              framing that the device refuses
//                              (configureDevice)
//   fail::kDeviceUnavailable   the device does not exist or is busy
//   otherwise                  the code of the open's errno (posix/error.h)
//
// Hang-up. End of input, EIO, POLLHUP or POLLERR on the line mean that the
// other side is gone: readChar reports ReadResult::kHungUp from then on, the
// modem status register reads 0, and writes are dropped without a failure.
// A write that makes no progress for 60 seconds (a terminal or pipe that
// nobody reads) fails with fail::kDeviceTimeout, on "stdio" too, where
// standard output that is a pipe or terminal is written through a
// non-blocking description of the line's own (a regular file is written as
// it is, and never stalls). Other write and read errors
// fail with the code of their errno (posix/error.h). Using a closed line
// fails with fail::kBadFileNumber; closing one does nothing.
//
// Keys. readChar gives the caller's keys as line_keys.h makes them from the
// bytes of every line: a LF or NUL right after a CR is part of that Enter.
// On "stdio" the bytes pass a telnet parser that answers nothing (telnet.h,
// Telnet::Role::kQuiet) first, so that the commands of a telnet client that
// reach the terminal make no key.
//
// Modem registers. The line also answers the emulated UART registers
// (posix/io_ports.h) from its own state:
//   modem status: with modem lines (a serial device), DCD 0x80, RI 0x40,
//     DSR 0x20, CTS 0x10 as the device reports them; without (a
//     pseudo-terminal, a FIFO, standard input, a socket) 0xB0 while the
//     connection is up; 0 once the line has hung up, and 0 while no line is
//     open.
//   modem control: bit 0 DTR and bit 1 RTS as the device reports them, 0x03
//     where it cannot tell; a write sets DTR and RTS from bits 0 and 1 where
//     the device has them, and does nothing elsewhere. With the line closed,
//     the device line opened last is opened again for the access (without
//     waiting, HUPCL cleared so that the close keeps DTR) and closed.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/env_lookup.h"
#include "platform/line_devices.h"
#include "platform/line_keys.h"
#include "platform/serial_descriptor.h"
#include "platform/socket_line.h"
#include "platform/system_serial_port.h"
#include "platform/telnet.h"

namespace callroll {

class PosixSerialPort final : public SystemSerialPort {
 public:
  // `env` maps the port names to lines (line_devices.h).
  explicit PosixSerialPort(EnvLookup env);
  // Closes the line, lets go of a held pseudo-terminal and gives a "stdio"
  // terminal its previous mode back.
  ~PosixSerialPort() override;

 private:
  std::unique_ptr<SocketLine> makeSocketLine(int socket) override;
  void socketLineOpened() override;

  // A device line or "stdio", as described above.
  Status openDevice(const LineDevice& device,
                    const SerialDescriptor& d) override;
  Status openPath(const std::string& path, const SerialDescriptor& d);
  Status openStdio();
  Status makeStdioRaw();
  void restoreStdioModes();
  void releaseHeld();
  Status writeDevice(std::string_view bytes) override;
  Status readDeviceChar(int timeoutMs, char* ch, ReadResult* result) override;
  LineKeys& keys();
  LineKeys::BlockSource blockSource();
  Status readBlock(int timeoutMs, char* into, std::size_t room,
                   std::size_t* got, ReadResult* result);
  Status closeDevice() override;

  // The modem status and modem control registers, as described above.
  // setDeviceControl fails only when a closed device line cannot be opened
  // again (with the code of that open).
  std::uint8_t deviceStatus() override;
  // Every line but a serial device with modem lines reports its hang-up.
  bool deviceReportsHangUp() override;
  bool noticeHangUp();
  std::uint8_t deviceControl() override;
  Status setDeviceControl(std::uint8_t value) override;
  int reopenLastDevice();

  bool stdio_ = false;
  bool hungUp_ = false;
  int inFd_ = -1;
  int outFd_ = -1;
  // A non-blocking description of standard output of its own, opened for a
  // "stdio" line on a pipe or terminal so that a stall is seen and bounded
  // without making the board's shared description non-blocking; -1 when
  // standard output is written as it is.
  int stdioOutFd_ = -1;
  std::string lastDevice_;  // the device line opened last; empty for stdio
  // A closed pseudo-terminal line's descriptor, kept so the call stays up.
  bool holdOnClose_ = false;
  bool hasModemLines_ = false;
  int heldFd_ = -1;
  // The modes that standard input and output had before the first "stdio"
  // open, held until the port is destroyed.
  bool stdioModesHeld_ = false;
  std::vector<std::pair<int, struct termios>> savedModes_;
  // The keys of a device line, and of "stdio" with its telnet parser.
  LineKeys deviceKeys_;
  Telnet stdioTelnet_{Telnet::Role::kQuiet};
  LineKeys stdioKeys_;
};

// The device of a line of kind kSystem named `name` on port `port`, as
// described above.
std::string posixDevicePath(const std::string& name, int port);

}  // namespace callroll
