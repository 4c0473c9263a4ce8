#include "platform/posix_line_write.h"

#include <errno.h>
#include <poll.h>

#include "platform/posix_error.h"
#include "platform/posix_monotonic.h"

namespace callroll {

Status writeWithStallGuard(
    int fd, std::string_view bytes,
    const std::function<ssize_t(std::string_view)>& attempt,
    bool (*isHangUp)(int err), bool* hungUp) {
  long long lastProgress = monotonicMs();
  while (!bytes.empty() && !*hungUp) {
    ssize_t n = attempt(bytes);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      lastProgress = monotonicMs();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && isHangUp(errno)) {
      *hungUp = true;
      break;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      return failureStatus(errno);
    }
    long long left = kLineWriteStallMs - (monotonicMs() - lastProgress);
    if (left <= 0) return Status::Fail(fail::kDeviceTimeout);
    struct pollfd pfd = {fd, POLLOUT, 0};
    int ready = ::poll(&pfd, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return failureStatus(errno);
    if (ready > 0 && !(pfd.revents & POLLOUT) &&
        (pfd.revents & (POLLHUP | POLLERR))) {
      *hungUp = true;
    }
  }
  return Status();
}

}  // namespace callroll
