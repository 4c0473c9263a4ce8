// The UART registers on Windows.
//
// A Windows program has no access to I/O ports, so the registers are
// emulated from the caller's line (win32_serial.h), as on POSIX: only the
// offset of an address within its 8-byte block counts:
//   offset 6, modem status: the line's modemStatus().
//   offset 4, modem control: the line's modemControl(); a write goes to its
//     setModemControl(), whose failure is the write's.
//   any other offset reads 0 and ignores writes.
//
// With CALLROLL_IOPORTS=file:PATH the registers are simulated instead:
// register A is byte A of the file PATH, read afresh at every read (a file
// shorter than A + 1 bytes, or none, reads 0) and written at every write
// (the file is created or extended with zero bytes as needed). An empty PATH
// fails every access with fail::kBadFileName; other failures of the file
// carry the code of their Windows error (win32_error.h). Any other non-empty
// CALLROLL_IOPORTS makes every register access fail with
// fail::kDeviceUnavailable.
#pragma once

#include <memory>

#include "base/env_lookup.h"
#include "platform/platform.h"
#include "platform/win32_serial.h"

namespace callroll {

// The registers chosen by CALLROLL_IOPORTS in `env` (read once, here),
// emulated from `line` by default. `line` outlives the result.
std::unique_ptr<IoPorts> makeWin32IoPorts(EnvLookup env, Win32SerialPort& line);

}  // namespace callroll
