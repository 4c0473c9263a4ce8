// The name of each case of a parameterised test: the `name` field of its
// parameter, so that a case reads as a word ("SpeedWithTrailingBlank")
// rather than as the bytes of the parameter. Each case type also needs a
// PrintTo of its own, beside it, for the messages.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace callroll {

struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

}  // namespace callroll
