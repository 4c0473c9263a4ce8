#include "platform/posix/deferred_closes.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace callroll {

namespace {

// Closes the descriptors first to last in one call; false where the system
// has no such call (or refuses it), and nothing is closed then.
bool closeRange(int first, int last) {
#if defined(__linux__) && defined(SYS_close_range)
  return ::syscall(SYS_close_range, static_cast<unsigned>(first),
                   static_cast<unsigned>(last), 0u) == 0;
#else
  (void)first;
  (void)last;
  return false;
#endif
}

// An eighth of the soft limit of open files, capped at kMaxHeld.
std::size_t boundFromLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY)
    return DeferredCloses::kMaxHeld;
  return std::min<std::size_t>(DeferredCloses::kMaxHeld, limit.rlim_cur / 8);
}

}  // namespace

DeferredCloses::DeferredCloses() : DeferredCloses(boundFromLimit()) {}

DeferredCloses::DeferredCloses(std::size_t bound)
    : bound_(std::max<std::size_t>(bound, 1)) {}

void DeferredCloses::add(int fd) {
  if (fds_.empty()) fds_.reserve(bound_);
  fds_.push_back(fd);
  if (fds_.size() >= bound_) closeAll();
}

void DeferredCloses::closeAll() {
  // Opened one after another they come in order but for the numbers that
  // others freed in between.
  std::sort(fds_.begin(), fds_.end());
  for (std::size_t start = 0; start < fds_.size();) {
    std::size_t end = start + 1;
    while (end < fds_.size() && fds_[end] == fds_[end - 1] + 1) ++end;
    if (end - start == 1 || !closeRange(fds_[start], fds_[end - 1])) {
      for (std::size_t i = start; i < end; ++i) ::close(fds_[i]);
    }
    start = end;
  }
  fds_.clear();
}

}  // namespace callroll
