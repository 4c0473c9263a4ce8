#include "base/cp437.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace callroll {

namespace {

// The nearest ASCII letter of each character from U+00C0 to U+017F, "?" for
// the two that are no letters (U+00D7, U+00F7). Those with a glyph of their
// own never get here.
constexpr std::string_view kLatinFold =
    "AAAAAAACEEEEIIII"   // U+00C0
    "DNOOOOO?OUUUUYTs"   // U+00D0
    "aaaaaaaceeeeiiii"   // U+00E0
    "dnooooo?ouuuuyty"   // U+00F0
    "AaAaAaCcCcCcCcDd"   // U+0100
    "DdEeEeEeEeEeGgGg"   // U+0110
    "GgGgHhHhIiIiIiIi"   // U+0120
    "IiIiJjKkkLlLlLlL"   // U+0130
    "lLlNnNnNnnNnOoOo"   // U+0140
    "OoOoRrRrRrSsSsSs"   // U+0150
    "SsTtTtTtUuUuUuUu"   // U+0160
    "UuUuWwYyYZzZzZzs";  // U+0170
constexpr char32_t kLatinFoldFirst = 0xC0;
static_assert(kLatinFold.size() == 0x180 - kLatinFoldFirst);
// Romanian S and T with a comma below, U+0218 to U+021B.
constexpr std::string_view kCommaBelowFold = "SsTt";
constexpr char32_t kCommaBelowFirst = 0x218;

bool isCombiningMark(char32_t c) { return c >= 0x300 && c <= 0x36F; }

char nearestLetter(char32_t c) {
  if (c >= kLatinFoldFirst && c < kLatinFoldFirst + kLatinFold.size())
    return kLatinFold[c - kLatinFoldFirst];
  if (c >= kCommaBelowFirst && c < kCommaBelowFirst + kCommaBelowFold.size())
    return kCommaBelowFold[c - kCommaBelowFirst];
  return '?';
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at the start of `bytes` (RFC
// 3629: no overlong form, no surrogate, nothing above U+10FFFF) with its code
// point in *c, or 0 when none starts there.
std::size_t decodeUtf8(std::string_view bytes, char32_t* c) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  const auto second = static_cast<unsigned char>(bytes[1]);
  if (second < low || second > high) return 0;
  char32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (!isContinuation(byte)) return 0;
    code = (code << 6) | (byte & 0x3F);
  }
  *c = code;
  return length;
}

}  // namespace

std::optional<unsigned char> cp437FromUnicode(char32_t c) {
  if (c < 0x80) return static_cast<unsigned char>(c);
  for (int i = 0; i < 128; ++i)
    if (kCp437UpperHalf[i] == c) return static_cast<unsigned char>(0x80 + i);
  return std::nullopt;
}

std::string cp437FromUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t c = 0;
    std::size_t length = decodeUtf8(text, &c);
    if (length == 0) {
      out.push_back(text[0]);
      text.remove_prefix(1);
      continue;
    }
    text.remove_prefix(length);
    if (std::optional<unsigned char> byte = cp437FromUnicode(c))
      out.push_back(static_cast<char>(*byte));
    else if (!isCombiningMark(c))
      out.push_back(nearestLetter(c));
  }
  return out;
}

void appendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string utf8FromCp437(std::string_view bytes) {
  std::string out(bytes.size() * 3 + sizeof(ByteForm), '\0');
  out.resize(static_cast<size_t>(putForms(kUtf8Forms, bytes, out.data()) -
                                 out.data()));
  return out;
}

}  // namespace callroll
