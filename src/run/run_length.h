// How long a run may last, and how long a wait for a key: the settings of
// the environment and the caller's time left, read through the platform.
#pragma once

#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace callroll {

// The environment variable that bounds the length of a run (whole seconds,
// 1 to kMostRunSeconds; anything else leaves kDefaultRunSeconds).
inline constexpr std::string_view kMaxSecondsVariable = "CALLROLL_MAX_SECONDS";
inline constexpr long long kDefaultRunSeconds = 60 * 60;
inline constexpr long long kMostRunSeconds = 24 * 60 * 60;

// The whole seconds that the first environment entry named `name` gives,
// when it reads as a number from 1 to `most` (its whole part); nothing when
// there is no such entry or its value is anything else. Later entries of
// the same name are not looked at.
std::optional<long long> secondsSetting(Environment& environment,
                                        std::string_view name, long long most);

// How long the run may last, in milliseconds: `maxSeconds`, or the caller's
// time left when that is shorter. `minutesLeft` is the drop file's text: a
// number above 0 (as readNumber reads it; a fraction counts) is the time
// left in minutes; 0, a negative number or text that is no number bounds
// nothing.
long long runLengthMs(long long maxSeconds, std::string_view minutesLeft);

}  // namespace callroll
