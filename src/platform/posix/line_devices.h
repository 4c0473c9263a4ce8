// Which device each port name stands for on POSIX.
//
// Port N (1 to 4, the number of "COM1", "COM2", "Com3" or "Com4") is the
// device named by the environment variable CALLROLL_COMN; unset or empty, it
// is /dev/ttyS0 to /dev/ttyS3. The value "stdio" makes the line the
// program's standard input (read) and standard output (written), which is
// how a board hands a native door the caller's terminal; the local console
// then keeps away from them. The value "socket:N" (N a descriptor number in
// decimal digits) makes the line the connected TCP socket that the board
// left open as descriptor N for the door (posix/socket_line.h), which is how
// a telnet board hands a native door its caller.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/env_lookup.h"
#include "platform/socket_device.h"

namespace callroll {

// The device value that stands for standard input and output.
inline constexpr std::string_view kStdioDevice = "stdio";

// The device of port `port` under `env`, as described above: a path, or
// kStdioDevice. `port` is 1 to 4, as parseSerialDescriptor gives it.
std::string lineDevice(const EnvLookup& env, int port);

// True when any of CALLROLL_COM1 to CALLROLL_COM4 is "stdio", or a socket on
// descriptor 0 or 1 (a board that hands the connection over as standard
// input and output): standard input and output then belong to the caller,
// not to the local console.
bool lineUsesStdio(const EnvLookup& env);

}  // namespace callroll
