/*
 * Turns outside text into time bounds: an environment entry into whole seconds, a count of minutes
 * into milliseconds held under a maximum.
 */
#include "run/run_length.h"

#include <algorithm>
#include <string>

#include "base/number.h"

namespace callroll {

std::optional<long long> secondsSetting(Environment& environment,
                                        std::string_view name, long long most) {
  // With the "=" included, a longer name that merely begins with `name` does not match.
  const std::string prefix = std::string(name) + "=";
  std::string entry;
  for (int n = 1; environment.entry(n, &entry); ++n) {
    if (entry.compare(0, prefix.size(), prefix) != 0) continue;
    float seconds = 0;
    // The range is tested before the fraction is cut off: "1.9" gives 1, but "0.5" gives nothing.
    if (readNumber(std::string_view(entry).substr(prefix.size()), &seconds)
            .ok() &&
        seconds >= 1 && seconds <= most)
      return static_cast<long long>(seconds);
    return std::nullopt;
  }
  return std::nullopt;
}

long long runLengthMs(long long maxSeconds, std::string_view minutesLeft) {
  // With `maxSeconds` 3600, "1.5" minutes gives 90000, while "90" is held to 3600000.
  const double maxMs = static_cast<double>(maxSeconds) * 1000;
  float minutes = 0;
  // Compared as reals: a time left of any size bounds nothing beyond the
  // maximum, and never overflows.
  if (readNumber(minutesLeft, &minutes).ok() && minutes > 0)
    return static_cast<long long>(
        std::min(maxMs, static_cast<double>(minutes) * 60000));
  return static_cast<long long>(maxMs);
}

}  // namespace callroll
