// The monotonic clock that every bounded wait on POSIX measures with.
#pragma once

namespace callroll {

// Milliseconds on CLOCK_MONOTONIC: only differences mean anything. Never
// fails and never goes back when the wall clock is set.
long long monotonicMs();

}  // namespace callroll
