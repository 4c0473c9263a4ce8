#include "platform/posix_monotonic.h"

#include <time.h>

namespace callroll {

long long monotonicMs() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace callroll
