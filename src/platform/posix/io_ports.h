// The UART registers on POSIX, as register_ports.h describes them: emulated
// from the caller's line (posix/serial.h), the line opened last, or
// simulated in a CALLROLL_IOPORTS file, whose failures carry the code of
// their errno (posix/error.h). The file is written under the link rule of
// posix/safe_open.h: a link or block device that the rule refuses fails the
// write with fail::kPermissionDenied.
//
// Once a termination signal has come (posix/waits.h), offset 6 reads 0 (no
// carrier) in both modes, so that the carrier test takes the lost-carrier
// road.
#pragma once

#include <memory>

#include "base/env_lookup.h"
#include "platform/platform.h"
#include "platform/posix/serial.h"

namespace callroll {

// The registers chosen by CALLROLL_IOPORTS in `env` (read once, here),
// emulated from `line` by default. `line` outlives the result.
std::unique_ptr<IoPorts> makePosixIoPorts(EnvLookup env, PosixSerialPort& line);

}  // namespace callroll
