// Which line each port stands for, on every system.
//
// Port N (1 to 4, the number of "COM1", "COM2", "Com3" or "Com4") is the
// line named by the environment variable CALLROLL_COMN:
//   unset or empty  the system's serial device of port N (posix/serial.h,
//                   win32/serial.h);
//   "stdio"         the program's standard input (read) and standard output
//                   (written), which is how a board hands a native door the
//                   caller's terminal; the local console then keeps away
//                   from them. A system without that line (Windows) refuses
//                   it at the open;
//   "socket:N"      the connected TCP socket that the board left open for
//                   the door as N (a descriptor on POSIX, a SOCKET on
//                   Windows), which is how a telnet board hands a door its
//                   caller (socket_line.h);
//   anything else   the name of the system's device (or file) to use.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/env_lookup.h"

namespace callroll {

// The device value that stands for standard input and output.
inline constexpr std::string_view kStdioDevice = "stdio";
// What a device value that stands for a socket begins with.
inline constexpr std::string_view kSocketPrefix = "socket:";

// What the variable of a port names, as described above.
struct LineDevice {
  enum class Kind { kSystem, kStdio, kSocket };
  Kind kind = Kind::kSystem;
  // kSystem: the variable's value; empty for the system's own serial device
  // of the port.
  std::string name;
  // kSocket: the socket's number, -1 for a value that names none.
  int socket = -1;
};

// The line of port `port` (1 to 4, as parseSerialDescriptor gives it) under
// `env`.
LineDevice lineDevice(const EnvLookup& env, int port);

// True when any of CALLROLL_COM1 to CALLROLL_COM4 is "stdio", or a socket on
// descriptor 0 or 1 (a board that hands the connection over as standard
// input and output): standard input and output then belong to the caller,
// not to the local console.
bool lineUsesStdio(const EnvLookup& env);

// For a device value "socket:N": N, when it is decimal digits only and no
// more than INT_MAX (the largest descriptor number; a Windows socket handle
// fits in 32 bits too); -1 when anything else follows the prefix. Nothing
// for a value without the prefix.
std::optional<int> lineSocket(std::string_view device);

// The device value that names socket `socket` (not negative): "socket:N",
// N in decimal, as lineSocket reads it back.
std::string socketDevice(int socket);

}  // namespace callroll
