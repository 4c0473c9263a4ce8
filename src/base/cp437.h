// Code page 437, the bulletins' character set, turned into Unicode: for a
// UTF-8 screen or caller, and for the forms of the list that leave the board
// (the web page, the JSON, the text printed on a modern terminal); and UTF-8
// from a board turned into code page 437.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace callroll {

// Bytes 128 to 255 of code page 437 as Unicode, in order.
inline constexpr std::uint16_t kCp437UpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA,
    0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6,
    0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC,
    0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC,
    0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B,
    0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568,
    0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518,
    0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0,
};

// The Unicode character that code page 437 shows for `byte`. Bytes below 128
// are ASCII and map to themselves, control characters included; the upper
// half maps to the glyphs of the IBM PC's character set (201 to U+2554,
// 255 to U+00A0).
constexpr char32_t cp437ToUnicode(unsigned char byte) {
  return byte < 128 ? char32_t(byte) : char32_t(kCp437UpperHalf[byte - 128]);
}

// Appends the UTF-8 form of `character` (any code point below U+110000).
void appendUtf8(char32_t character, std::string* out);

// The bytes, each turned into Unicode as above, in UTF-8.
std::string utf8FromCp437(std::string_view bytes);

// What one byte of text becomes in some output form: at most 7 bytes, in
// room of 8, so that it is copied whole in one move.
struct ByteForm {
  char bytes[7] = {};
  unsigned char size = 0;
};
using ByteForms = std::array<ByteForm, 256>;

// The form that is the byte's character in UTF-8 (1 to 3 bytes).
constexpr ByteForm utf8Form(unsigned char byte) {
  const char32_t c = cp437ToUnicode(byte);
  ByteForm form;
  if (c < 0x80) {
    form.bytes[0] = static_cast<char>(c);
    form.size = 1;
  } else if (c < 0x800) {
    form.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    form.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    form.size = 2;
  } else {
    form.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    form.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    form.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    form.size = 3;
  }
  return form;
}

// The form that is `text` itself (at most 7 bytes), for a byte that a form
// writes as an escape.
constexpr ByteForm textForm(const char* text) {
  ByteForm form;
  while (text[form.size] != '\0') {
    form.bytes[form.size] = text[form.size];
    ++form.size;
  }
  return form;
}

// Every byte's UTF-8 form.
inline constexpr ByteForms kUtf8Forms = [] {
  ByteForms forms;
  for (int b = 0; b < 256; ++b)
    forms[b] = utf8Form(static_cast<unsigned char>(b));
  return forms;
}();

// Writes the form of each byte of `text` at `out` and returns the end of
// what it wrote. `out` must have room for the forms and 8 bytes besides
// (each form is copied with its whole room).
inline char* putForms(const ByteForms& forms, std::string_view text,
                      char* out) {
  for (char b : text) {
    const ByteForm& form = forms[static_cast<unsigned char>(b)];
    std::memcpy(out, form.bytes, sizeof form);
    out += form.size;
  }
  return out;
}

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
