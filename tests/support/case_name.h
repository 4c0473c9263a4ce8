// The names of the cases of parameterised and typed tests, so that a failing
// case is listed and reported as a word ("SpeedWithTrailingBlank") rather
// than as the bytes of its parameter.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace callroll {

// The name of each case of a parameterised test: the `name` field of its
// parameter (CamelCase, unique in its table). Each case type also needs a
// PrintTo of its own, beside it, for the messages.
struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return std::string(info.param.name);
  }
};

// The name generator of a typed test suite instantiated once per system:
// each case is named by its Side's kName.
struct SideName {
  template <typename Side>
  static std::string GetName(int) {
    return Side::kName;
  }
};

}  // namespace callroll
