#include "platform/posix/line_devices.h"

#include <optional>

namespace callroll {

namespace {

constexpr const char* kDefaultDevices[] = {"/dev/ttyS0", "/dev/ttyS1",
                                           "/dev/ttyS2", "/dev/ttyS3"};

std::optional<std::string> portVariable(const EnvLookup& env, int port) {
  return env("CALLROLL_COM" + std::to_string(port));
}

}  // namespace

std::string lineDevice(const EnvLookup& env, int port) {
  std::optional<std::string> value = portVariable(env, port);
  if (value && !value->empty()) return *value;
  return kDefaultDevices[port - 1];
}

bool lineUsesStdio(const EnvLookup& env) {
  for (int port = 1; port <= 4; ++port) {
    std::optional<std::string> value = portVariable(env, port);
    if (!value) continue;
    if (*value == kStdioDevice) return true;
    std::optional<int> socket = lineSocket(*value);
    if (socket == 0 || socket == 1) return true;
  }
  return false;
}

}  // namespace callroll
