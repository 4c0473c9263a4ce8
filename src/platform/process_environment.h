// The environment of the running process, as an EnvLookup.
#pragma once

#include "base/env_lookup.h"

namespace callroll {

// A lookup that reads the process environment (getenv) afresh at every call:
// the value of the variable, or nothing when it is not set.
EnvLookup processEnvironment();

}  // namespace callroll
