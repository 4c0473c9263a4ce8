// Looking up one environment variable by name.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace callroll {

// The value of the variable `name`, or nothing when it is not set. A function
// rather than the process environment itself, so that tests can hand any
// environment to the code that reads one.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

}  // namespace callroll
