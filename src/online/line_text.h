// What the caller's line is sent, in the character set of the caller's
// terminal.
#pragma once

#include <string>
#include <string_view>

#include "base/cp437.h"

namespace callroll {

// The clear of the ANSI style followed by the cursor's move home, as a UTF-8
// caller's clear is sent.
inline constexpr std::string_view kUtf8Clear = "\x1b[2J\x1b[H";

// `bytes` (code page 437, as the door composes them) for a line of
// `charset`. For Charset::kCp437 they stay as they are. For Charset::kUtf8
// every byte of 128 or more becomes its glyph's character in UTF-8
// (utf8FromCp437, base/cp437.h); every byte below 128 stays as it is: the
// bulletins and prompts hold no glyph there, only ASCII text and controls
// (the bytes of the escape sequences, CR, LF, FF, the board codes, the
// bytes 30 and 8 after a MORE prompt), since names and places have every
// control byte replaced by "?". Each clear ESC "[2J" is followed by ESC "[H"
// (kUtf8Clear), since terminals of the xterm kind leave the cursor where it
// was at a clear; a form feed stays a form feed.
std::string lineText(std::string_view bytes, Charset charset);

}  // namespace callroll
