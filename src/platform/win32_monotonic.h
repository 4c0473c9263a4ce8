// The monotonic clock that every bounded wait on Windows measures with.
#pragma once

namespace callroll {

// Milliseconds since the system started (GetTickCount64): only differences
// mean anything. Never fails, never wraps and never goes back when the wall
// clock is set.
long long monotonicMs();

}  // namespace callroll
