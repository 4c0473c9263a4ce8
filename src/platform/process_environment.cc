#include "platform/process_environment.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace callroll {

EnvLookup processEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

}  // namespace callroll
