// Code page 437, the bulletins' character set, turned into Unicode: for a
// UTF-8 screen or caller, and for the forms of the list that leave the board
// (the web page, the JSON, the text printed on a modern terminal); and UTF-8
// from a board turned into code page 437.
#pragma once

#include <optional>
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

// The character set of a text the door exchanges with the board or the
// caller: code page 437 as the bulletins hold it, or UTF-8.
enum class Charset { kCp437, kUtf8 };

// The code page 437 byte that shows `character`: itself below U+0080, the
// byte of its glyph in the upper half (U+00FC to 0x81, U+2551 to 0xBA), or
// none.
std::optional<unsigned char> cp437FromUnicode(char32_t character);

// `text` read as UTF-8 into code page 437, one byte per character, so that
// the widths of the cells it fills count characters:
//   - a character with a glyph in code page 437 becomes that byte (ASCII,
//     "\xC3\xBC" for U+00FC to 0x81, U+00BD to 0xAB);
//   - a Latin letter without one becomes its nearest ASCII letter (U+0141 to
//     "L", U+0151 to "o"): the Latin-1 Supplement, Latin Extended-A and the
//     Romanian letters with a comma below (U+0218 to U+021B);
//   - a combining mark (U+0300 to U+036F) belongs to the letter before it
//     and is dropped, so a letter written decomposed still comes out as its
//     nearest ASCII letter;
//   - any other character becomes "?".
// What is not well-formed UTF-8 (a byte that starts no sequence, a sequence
// cut short, an overlong form, a surrogate, a code point above U+10FFFF) is
// taken byte by byte as code page 437, so a text written in code page 437
// ("M\x81nchen") mostly comes through unchanged. Nothing is cleaned here:
// control bytes pass as they are.
std::string cp437FromUtf8(std::string_view text);

}  // namespace callroll
