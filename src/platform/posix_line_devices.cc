#include "platform/posix_line_devices.h"

#include <climits>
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

std::optional<int> lineSocket(std::string_view device) {
  if (!device.starts_with(kSocketPrefix)) return std::nullopt;
  std::string_view digits = device.substr(kSocketPrefix.size());
  if (digits.empty()) return -1;
  long long fd = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    fd = fd * 10 + (c - '0');
    if (fd > INT_MAX) return -1;
  }
  return static_cast<int>(fd);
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
