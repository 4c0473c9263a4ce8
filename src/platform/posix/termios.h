// Terminal settings of the caller's line on POSIX: raw mode, framing and
// speed.
//
// Raw mode: no echo, no signals, no canonical input, no input translation
// (CR stays CR), no output processing (nothing added after a CR), no
// software flow control; one byte satisfies a read.
//
// A device set up for a descriptor also gets: no hardware flow control,
// carrier ignored (CLOCAL), DTR kept when the device is closed (HUPCL off),
// and the descriptor's speed, parity, data and stop bits. Any speed the
// device accepts works, also those without a standard constant (14400,
// 28800, 33600; posix/termios_speed.cc). A terminal without modem lines (a
// pseudo-terminal) keeps its own framing, as it has none on a wire; only the
// speed is set.
#pragma once

#include <termios.h>

#include "base/status.h"
#include "platform/serial_descriptor.h"

namespace callroll {

// Turns `t` into raw mode as described above, as cfmakeraw() would, but
// leaves the control flags (speed, framing, modem handling) alone.
void makeRawIo(struct termios* t);

// Reads the modem lines (TIOCM_* bits) of `fd` into *lines; false when the
// device has none (a pseudo-terminal, a FIFO, not a terminal).
bool readModemLines(int fd, int* lines);

// Sets the terminal `fd`, whose present settings are `current`, to raw mode
// and to the speed and framing of `d`, as described above. Fails with
// fail::kBadFileMode when the device or the system refuses the speed or the
// framing (also when the driver quietly kept its old framing or standard
// speed), otherwise with the code of the errno (posix/error.h).
Status configureDevice(int fd, const SerialDescriptor& d,
                       const struct termios& current);

// Clears HUPCL on the terminal `fd` so that closing it keeps DTR as it is.
// Does nothing where `fd` is not a terminal or HUPCL is off already.
void keepLinesOnClose(int fd);

// Line speeds without a standard termios constant (posix/termios_speed.cc,
// a file of its own because the kernel header it needs cannot share a file
// with <termios.h>).
// Sets both directions of the terminal `fd` to `speed` bits per second,
// whatever the number, where the system can (Linux termios2 with BOTHER).
// Returns 0 on success, else the errno of the failure (EINVAL where the
// system has no way to set an arbitrary speed). The other settings of the
// terminal stay as they are.
int setArbitrarySpeed(int fd, unsigned long speed);

}  // namespace callroll
