// The monotonic clock in milliseconds, for the deadlines that guard a test
// against a run that hangs and for the bounds it checks an end against.
#pragma once

#include <chrono>

namespace callroll {

inline long long nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace callroll
