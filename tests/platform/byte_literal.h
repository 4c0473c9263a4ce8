// Byte strings with NULs in them for tests of the caller's line:
// "\r\x00"_b is the two bytes CR and NUL.
#pragma once

#include <cstddef>
#include <string>

namespace callroll {

inline std::string operator""_b(const char* bytes, std::size_t size) {
  return std::string(bytes, size);
}

}  // namespace callroll
