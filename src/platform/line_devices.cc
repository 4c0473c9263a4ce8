#include "platform/line_devices.h"

#include <climits>

namespace callroll {

LineDevice lineDevice(const EnvLookup& env, int port) {
  std::optional<std::string> value = env("CALLROLL_COM" + std::to_string(port));
  LineDevice device;
  if (!value) return device;
  if (*value == kStdioDevice) {
    device.kind = LineDevice::Kind::kStdio;
  } else if (std::optional<int> socket = lineSocket(*value)) {
    device.kind = LineDevice::Kind::kSocket;
    device.socket = *socket;
  } else {
    device.name = *value;
  }
  return device;
}

bool lineUsesStdio(const EnvLookup& env) {
  for (int port = 1; port <= 4; ++port) {
    LineDevice device = lineDevice(env, port);
    if (device.kind == LineDevice::Kind::kStdio) return true;
    if (device.kind == LineDevice::Kind::kSocket &&
        (device.socket == 0 || device.socket == 1))
      return true;
  }
  return false;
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

std::string socketDevice(int socket) {
  return std::string(kSocketPrefix) + std::to_string(socket);
}

}  // namespace callroll
