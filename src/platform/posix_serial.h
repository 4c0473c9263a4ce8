// The caller's line and the UART registers on POSIX.
//
// Ports to devices. The port names "COM1", "COM2", "Com3" and "Com4" (matched
// without regard to case) map to the devices named by the environment
// variables CALLROLL_COM1 to CALLROLL_COM4; unset or empty, they are
// /dev/ttyS0 to /dev/ttyS3. The value "stdio" makes the line the program's
// standard input (read) and standard output (written), which is how a board
// hands a native door the caller's terminal.
//
// Opening. A device is opened without waiting for carrier and set to raw mode:
// no echo, no signals, no canonical input, no input translation (CR stays CR),
// no output processing (nothing added after a CR), no software or hardware
// flow control, carrier ignored (CLOCAL), and DTR kept when the device is
// closed (HUPCL off). Speed, parity, data and stop bits come from the
// descriptor; any speed the device accepts works, also those without a
// standard constant (14400, 28800, 33600). A terminal without modem lines (a
// pseudo-terminal) keeps its own framing, as it has none on a wire; only the
// speed is set. A device that is not a terminal (a FIFO, /dev/null) is used
// as it is. With "stdio" the descriptor is checked but speed and framing are
// left as the board set them: standard input and output, where they are
// terminals, get the raw input and output settings at the first open and
// keep them until the port is destroyed, when their previous settings come
// back (so nothing the caller types while the line is closed between two
// opens is echoed). Closing a "stdio" line never closes descriptors 0 and 1.
// A pseudo-terminal has no DTR and hangs up when its last descriptor closes,
// so closing such a line keeps its descriptor open until the line is opened
// again or the port is destroyed.
// Opening any line makes the process ignore SIGHUP and SIGPIPE, so that a
// caller who hangs up cannot kill it.
//
// Failure codes of open:
//   fail::kFileAlreadyOpen     the port is open already
//   fail::kBadFileName         no colon, or a port name other than the four
//   fail::kBadFileMode         speed not a positive whole number of digits only
//                              (so also a speed with trailing blanks), parity
//                              not N, E, O, M or S, data bits not 5 to 8, stop
//                              bits not 1 or 2, an option other than CS, DS,
//                              CD (each with optional digits), or a speed or
//                              framing that the device refuses
//   fail::kDeviceUnavailable   the device does not exist or is busy
//   otherwise                  the code of the open's errno (posix_error.h)
//
// Hang-up. End of input, EIO, POLLHUP or POLLERR on the line mean that the
// other side is gone: readChar reports ReadResult::kHungUp from then on, the
// modem status register reads 0, and writes are dropped without a failure.
// On a device line, a write that makes no progress for 60 seconds (a
// terminal that nobody reads) fails with fail::kDeviceTimeout; on "stdio" a
// write blocks as the board's descriptor does. Other write and read errors
// fail with the code of their errno (posix_error.h).
//
// Registers. By default they are emulated from the line opened last. Only the
// offset of an address within its 8-byte block counts, so the registers of
// COM1 (3FC/3FE hex), COM2 (2FC/2FE hex) and of any base given by a
// port-address file are all served:
//   offset 6, modem status: with modem lines (a serial device), DCD 0x80,
//     RI 0x40, DSR 0x20, CTS 0x10 as the device reports them; without (a
//     pseudo-terminal, a FIFO, standard input) 0xB0 while the connection is
//     up; 0 once the line has hung up, and 0 while no line is open.
//   offset 4, modem control: bit 0 DTR and bit 1 RTS as the device reports
//     them, 0x03 where it cannot tell; a write sets DTR and RTS from bits 0
//     and 1 where the device has them, and does nothing elsewhere. With the
//     line closed, a device line is opened again for the access (without
//     waiting, HUPCL cleared so that the close keeps DTR) and closed.
//   any other offset reads 0 and ignores writes.
// With CALLROLL_IOPORTS=file:PATH the registers are simulated instead:
// register A is byte A of the file PATH, read afresh at every read (a file
// shorter than A + 1 bytes, or none, reads 0) and written at every write
// (the file is created or extended with zero bytes as needed). Any other
// non-empty CALLROLL_IOPORTS makes every register access fail with
// fail::kDeviceUnavailable.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/env_lookup.h"
#include "platform/platform.h"

namespace callroll {

// The lookup of the real process environment.
EnvLookup processEnvironment();

// True when any of CALLROLL_COM1 to CALLROLL_COM4 is "stdio": standard input
// and output then belong to the caller, not to the local console.
bool lineUsesStdio(const EnvLookup& env);

// An open descriptor taken apart.
struct SerialDescriptor {
  int port = 0;             // 1 to 4
  unsigned long speed = 0;  // bits per second, > 0
  char parity = 'N';        // 'N', 'E', 'O', 'M' or 'S' (upper case)
  int dataBits = 8;         // 5 to 8
  int stopBits = 1;         // 1 or 2
};

// Parses "NAME:speed[,parity[,data[,stop[,option...]]]]". Fields after the
// speed may be empty, meaning N, 8 and 1. Fails with the codes listed above
// for open (kBadFileName, kBadFileMode); *out is then unchanged.
Status parseSerialDescriptor(const std::string& descriptor,
                             SerialDescriptor* out);

// The line. Its register side is read through makePosixIoPorts.
class PosixSerialPort final : public SerialPort {
 public:
  explicit PosixSerialPort(EnvLookup env);
  // Closes the line and gives a "stdio" terminal its previous mode back.
  ~PosixSerialPort() override;

  Status open(const std::string& descriptor) override;
  bool isOpen() const override;
  Status write(std::string_view bytes) override;
  Status readChar(int timeoutMs, char* ch, ReadResult* result) override;
  Status close() override;

  // The emulated modem status and modem control registers, as described
  // above. setModemControl fails only when a closed device line cannot be
  // opened again (with the code of that open).
  std::uint8_t modemStatus();
  std::uint8_t modemControl();
  Status setModemControl(std::uint8_t value);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

std::unique_ptr<PosixSerialPort> makePosixSerialPort(EnvLookup env);
SerialPort& asSerialPort(PosixSerialPort& port);

// Registers emulated from the state of `line` (or from the file named by
// CALLROLL_IOPORTS=file:PATH). `line` outlives the result.
std::unique_ptr<IoPorts> makePosixIoPorts(EnvLookup env, PosixSerialPort& line);

}  // namespace callroll
