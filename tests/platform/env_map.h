// An environment for tests: the variables of a map, nothing else set.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/env_lookup.h"

namespace callroll {

inline EnvLookup envOf(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace callroll
