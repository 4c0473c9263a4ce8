#include "base/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace callroll {
namespace {

// The upper half of code page 437 as the IBM PC shows it, written out in
// UTF-8 sixteen characters a line, 0x80 to 0xFF (0xFF is a no-break space).
const char* const kUpperHalfGlyphs[8] = {
    "ÇüéâäàåçêëèïîìÄÅ", "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",     "áíóúñÑªº¿⌐¬½¼¡«»",
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐", "└┴┬├─┼╞╟╚╔╩╦╠═╬╧",     "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",
    "αßΓπΣσµτΦΘΩδ∞φε∩", "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0"};

TEST(Cp437Test, EveryByteOfTheUpperHalfBecomesItsGlyph) {
  for (int row = 0; row < 8; ++row) {
    std::string bytes;
    for (int i = 0; i < 16; ++i)
      bytes.push_back(static_cast<char>(0x80 + row * 16 + i));
    SCOPED_TRACE(row);
    EXPECT_EQ(utf8FromCp437(bytes), kUpperHalfGlyphs[row]);
  }
}

TEST(Cp437Test, TheLowerHalfStaysAsItIsControlCharactersIncluded) {
  std::string bytes;
  for (int c = 0; c < 128; ++c) bytes.push_back(static_cast<char>(c));
  EXPECT_EQ(utf8FromCp437(bytes), bytes);
  EXPECT_EQ(cp437ToUnicode(0x41), U'A');
  EXPECT_EQ(cp437ToUnicode(0xC9), U'\u2554');
}

TEST(Cp437Test, Utf8TakesOneToFourBytesByCodePoint) {
  struct Case {
    char32_t code;
    const char* utf8;
  };
  for (const Case& c :
       {Case{0x24, "$"}, Case{0xA2, "\xC2\xA2"}, Case{0x20AC, "\xE2\x82\xAC"},
        Case{0x10348, "\xF0\x90\x8D\x88"}}) {
    std::string out;
    appendUtf8(c.code, &out);
    EXPECT_EQ(out, c.utf8);
  }
}

}  // namespace
}  // namespace callroll
