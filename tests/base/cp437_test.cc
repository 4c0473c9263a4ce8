#include "base/cp437.h"

#include <gtest/gtest.h>

#include <optional>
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

TEST(Cp437FromUtf8Test, EveryByteComesBackFromItsUtf8) {
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    SCOPED_TRACE(b);
    EXPECT_EQ(cp437FromUtf8(utf8FromCp437(byte)), byte);
    EXPECT_EQ(cp437FromUnicode(cp437ToUnicode(static_cast<unsigned char>(b))),
              static_cast<unsigned char>(b));
  }
  EXPECT_EQ(cp437FromUnicode(U'\u20AC'), std::nullopt);
}

struct Utf8Case {
  const char* utf8;
  const char* cp437;
};

// Written as characters, not code points, so that a table shifted by one
// shows here.
TEST(Cp437FromUtf8Test, CharactersBecomeTheirGlyphTheirNearestLetterOrAQuery) {
  const Utf8Case cases[] = {
      // Glyphs of code page 437.
      {"Jürgen", "J\x81rgen"},
      {"München", "M\x81nchen"},
      {"é", "\x82"},
      {"Å", "\x8F"},
      {"½", "\xAB"},
      {"ß", "\xE1"},
      {"║═╚", "\xBA\xCD\xC8"},
      {"\u00A0", "\xFF"},
      {"Łódź",
       "L\xA2"
       "dz"},
      // Letters without one, by the nearest ASCII letter.
      {"ő", "o"},
      {"ÀÁÂÃÈÊËÌÍÎÏÐÒÓÔÕØÙÚÛÝÞ", "AAAAEEEIIIIDOOOOOUUUYT"},
      {"ãõøýþð", "aooytd"},
      {"ĀāĂăĄąĆćČčĎďĐđ", "AaAaAaCcCcDdDd"},
      {"ĒēĘęĚěĞğĢģĦħ", "EeEeEeGgGgHh"},
      {"ĨĩİıĲĳĴĵĶķĸ", "IiIiIiJjKkk"},
      {"ĹĺĽľŁłŃńŇňŉŊŋ", "LlLlLlNnNnnNn"},
      {"ŌōŐőŒœŔŕŘř", "OoOoOoRrRr"},
      {"ŚśŞşŠšȘșŢţŤťŦŧȚț", "SsSsSsSsTtTtTtTt"},
      {"ŨũŮůŰűŲųŴŵŶŷŸ", "UuUuUuUuWwYyY"},
      {"ŹźŻżŽžſ", "ZzZzZzs"},
      // A combining mark goes with its letter.
      {"Ju\u0308rgen", "Jurgen"},
      // Anything else.
      {"×", "?"},
      {"€", "?"},
      {"日本", "??"},
      {"😀!", "?!"},
      {"Ж", "?"},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(cp437FromUtf8(c.utf8), c.cp437);
  }
}

TEST(Cp437FromUtf8Test, EveryLatinLetterOfBothBlocksComesOutAsALetter) {
  for (char32_t c = 0xC0; c < 0x180; ++c) {
    if (c == 0xD7 || c == 0xF7) continue;  // the multiplication, division
    std::string utf8;
    appendUtf8(c, &utf8);
    const std::string out = cp437FromUtf8(utf8);
    ASSERT_EQ(out.size(), 1u) << std::hex << static_cast<unsigned>(c);
    const auto byte = static_cast<unsigned char>(out[0]);
    EXPECT_TRUE(byte >= 0x80 || (byte >= 'A' && byte <= 'Z') ||
                (byte >= 'a' && byte <= 'z'))
        << std::hex << static_cast<unsigned>(c);
  }
}

TEST(Cp437FromUtf8Test, WhatIsNotUtf8IsTakenByteByByte) {
  const Utf8Case cases[] = {
      {"M\x81nchen", "M\x81nchen"},          // code page 437 as it was
      {"\xC3", "\xC3"},                      // cut short at the end
      {"\xC3(", "\xC3("},                    // cut short by ASCII
      {"\xE2\x95\xC3\xBC", "\xE2\x95\x81"},  // then a whole one
      {"\xC0\xAF", "\xC0\xAF"},              // overlong "/"
      {"\xE0\x80\xAF", "\xE0\x80\xAF"},
      {"\xF0\x80\x80\xAF", "\xF0\x80\x80\xAF"},
      {"\xED\xA0\x80", "\xED\xA0\x80"},          // a surrogate
      {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},  // above U+10FFFF
      {"\xFF\xFE", "\xFF\xFE"},
      {"J\xC3\xBCrgen\xFF", "J\x81rgen\xFF"},
      {"\x1b[2J\r\n", "\x1b[2J\r\n"},  // controls pass as they are
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(cp437FromUtf8(c.utf8), c.cp437);
  }
}

}  // namespace
}  // namespace callroll
