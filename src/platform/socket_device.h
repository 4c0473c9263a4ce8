// The device value by which a board's socket is named as a port's line, on
// every platform: "socket:N", N the number of the socket that the board
// left open for the door (a descriptor on POSIX, a SOCKET on Windows).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace callroll {

// What a device value that stands for a socket begins with.
inline constexpr std::string_view kSocketPrefix = "socket:";

// For a device value "socket:N": N, when it is decimal digits only and no
// more than INT_MAX (the largest descriptor number; a Windows socket handle
// fits in 32 bits too); -1 when anything else follows the prefix. Nothing
// for a value without the prefix.
std::optional<int> lineSocket(std::string_view device);

// The device value that names socket `socket` (not negative): "socket:N",
// N in decimal, as lineSocket reads it back.
std::string socketDevice(int socket);

}  // namespace callroll
