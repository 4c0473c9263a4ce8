// Names for the cases of parameterised tests, so that a failing case is
// listed and reported by what it is rather than by the bytes of its struct.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace callroll {

// The name generator of a case table whose rows carry a `name`
// (CamelCase, unique in its table).
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return std::string(info.param.name);
  }
};

}  // namespace callroll
