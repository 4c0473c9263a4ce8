// How a step below the run reports that it failed.
//
// A step that fails throws a Failure holding the failure code (status.h) of
// what went wrong, and does not go on. It says nothing about what the
// failure means: which report it gets and under which phase number is the
// run's decision alone, made where the run called the step.
#pragma once

#include "base/status.h"

namespace callroll {

struct Failure {
  int code = 0;
  bool operator==(const Failure&) const = default;
};

// Throws Failure{code}.
[[noreturn]] inline void throwFailure(int code) { throw Failure{code}; }

// Does nothing on success; otherwise throws Failure{status.code()}.
inline void throwIfFailed(const Status& status) {
  if (!status.ok()) throwFailure(status.code());
}

}  // namespace callroll
