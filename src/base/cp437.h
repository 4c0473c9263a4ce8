// Code page 437, the bulletins' character set, turned into Unicode: for a
// UTF-8 screen, and for the forms of the list that leave the board (the web
// page, the JSON, the text printed on a modern terminal).
#pragma once

#include <string>
#include <string_view>

namespace callroll {

// The Unicode character that code page 437 shows for `byte`. Bytes below 128
// are ASCII and map to themselves, control characters included; the upper
// half maps to the glyphs of the IBM PC's character set (201 to U+2554,
// 255 to U+00A0).
char32_t cp437ToUnicode(unsigned char byte);

// Appends the UTF-8 form of `character` (any code point below U+110000).
void appendUtf8(char32_t character, std::string* out);

// The bytes, each turned into Unicode as above, in UTF-8.
std::string utf8FromCp437(std::string_view bytes);

}  // namespace callroll
