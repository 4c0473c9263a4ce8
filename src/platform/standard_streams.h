// The program's own standard output and error, for what it tells the one who
// started it (its usage, its version) before any platform is built.
#pragma once

#include <string_view>

namespace callroll {

// Writes the bytes whole to standard output (descriptor 1) or standard error
// (descriptor 2). A stream that fails or is closed drops them: there is
// nobody left to tell.
void writeStandardOutput(std::string_view bytes);
void writeStandardError(std::string_view bytes);

}  // namespace callroll
