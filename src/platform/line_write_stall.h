// How long a write to a caller's line may stall, the same on every platform.
#pragma once

namespace callroll {

// A write that the line takes nothing of for this long is a stuck line (a
// peer or terminal that nobody reads), not a slow one.
inline constexpr long long kLineWriteStallMs = 60000;

}  // namespace callroll
