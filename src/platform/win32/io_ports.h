// The UART registers on Windows, as register_ports.h describes them. A
// Windows program has no access to I/O ports, so the registers are emulated
// from the caller's line (win32/serial.h), as on POSIX, or simulated in a
// CALLROLL_IOPORTS file, whose failures carry the code of their Windows
// error (win32/error.h).
#pragma once

#include <memory>

#include "base/env_lookup.h"
#include "platform/platform.h"
#include "platform/win32/serial.h"

namespace callroll {

// The registers chosen by CALLROLL_IOPORTS in `env` (read once, here),
// emulated from `line` by default. `line` outlives the result.
std::unique_ptr<IoPorts> makeWin32IoPorts(EnvLookup env, Win32SerialPort& line);

}  // namespace callroll
