// The UART registers on POSIX.
//
// By default they are emulated from the caller's line (posix_serial.h), the
// line opened last. Only the offset of an address within its 8-byte block
// counts, so the registers of COM1 (3FC/3FE hex), COM2 (2FC/2FE hex) and of
// any base given by a port-address file are all served:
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
// carry the code of their errno (posix_error.h). Any other non-empty
// CALLROLL_IOPORTS makes every register access fail with
// fail::kDeviceUnavailable.
//
// Once a termination signal has come (posix_waits.h), offset 6 reads 0 (no
// carrier) in both modes, so that the carrier test takes the lost-carrier
// road.
#pragma once

#include <memory>

#include "base/env_lookup.h"
#include "platform/platform.h"
#include "platform/posix_serial.h"

namespace callroll {

// The registers chosen by CALLROLL_IOPORTS in `env` (read once, here),
// emulated from `line` by default. `line` outlives the result.
std::unique_ptr<IoPorts> makePosixIoPorts(EnvLookup env, PosixSerialPort& line);

}  // namespace callroll
