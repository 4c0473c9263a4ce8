// The control bytes and sequences that the bulletins, the local screen and
// the caller's line share. Every module takes them from here.
#pragma once

#include <string_view>

namespace callroll::codes {

constexpr char kEsc = 27;
constexpr char kFormFeed = 12;

// The clear of the ANSI style (ESC "[2J") and of the plain style (FF).
constexpr std::string_view kAnsiClear = "\x1b[2J";
constexpr std::string_view kPlainClear = "\f";

// A line end in files and on the local screen.
constexpr std::string_view kLineEnd = "\r\n";
// A line end on the caller's line: CR alone. Where the caller's cursor is to
// go to a new line, LF is written as a byte of its own.
constexpr std::string_view kCallerLineEnd = "\r";

}  // namespace callroll::codes
