#include "platform/socket_device.h"

#include <climits>

namespace callroll {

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
