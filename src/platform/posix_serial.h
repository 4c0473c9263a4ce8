// The caller's line and the UART registers on POSIX.
//
// The ports "COM1", "COM2", "Com3" and "Com4" map to the devices named by the
// environment variables CALLROLL_COM1 to CALLROLL_COM4 (default /dev/ttyS0 to
// /dev/ttyS3); the value "stdio" makes the line the program's standard input
// and output. The registers are emulated, never touched as raw I/O ports.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace callroll {

// Looks up one environment variable; injectable so tests need not change the
// process environment.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// The lookup of the real process environment.
EnvLookup processEnvironment();

// True when any of CALLROLL_COM1 to CALLROLL_COM4 is "stdio": standard input
// and output then belong to the caller, not to the local console.
bool lineUsesStdio(const EnvLookup& env);

class PosixSerialPort;

std::unique_ptr<PosixSerialPort> makePosixSerialPort(EnvLookup env);
SerialPort& asSerialPort(PosixSerialPort& port);

// Registers emulated from the state of `line` (or from the file named by
// CALLROLL_IOPORTS=file:PATH). `line` outlives the result.
std::unique_ptr<IoPorts> makePosixIoPorts(EnvLookup env, PosixSerialPort& line);

}  // namespace callroll
