// Line speeds without a standard termios constant.
#pragma once

namespace callroll {

// Sets both directions of the terminal `fd` to `speed` bits per second,
// whatever the number, where the system can (Linux termios2 with BOTHER).
// Returns 0 on success, else the errno of the failure (EINVAL where the
// system has no way to set an arbitrary speed). The other settings of the
// terminal stay as they are.
int setArbitrarySpeed(int fd, unsigned long speed);

}  // namespace callroll
