// Writing to a caller's line on POSIX with a bound on how long it may stall.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string_view>

#include "base/status.h"
#include "platform/line_write_stall.h"

namespace callroll {

// Sends all of `bytes` through `attempt`, one call in the manner of write(2)
// that does not wait, and waits (poll, blocking) for `fd` to take more in
// between. An error for which `isHangUp` is true, or POLLHUP or POLLERR
// without POLLOUT, sets *hungUp and drops the rest without a failure, as a
// UART drops what it sends without carrier; nothing is sent while *hungUp
// is set. When no byte goes out for kLineWriteStallMs it fails with
// fail::kDeviceTimeout; other errors fail with the code of their errno.
Status writeWithStallGuard(
    int fd, std::string_view bytes,
    const std::function<ssize_t(std::string_view)>& attempt,
    bool (*isHangUp)(int err), bool* hungUp);

}  // namespace callroll
