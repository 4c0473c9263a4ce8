// Runs of bytes that stand for themselves, found and copied a block at a
// time: the forms of the list (list_forms.h) escape only the bytes between
// them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/codes.h"
#include "base/cp437.h"
#include "bulletin/layout.h"

namespace callroll {

// Most bytes of a list are printable ASCII that stands for itself in both
// forms, so runs of them are found and copied a block at a time, and only
// the bytes between runs go through their table.
inline constexpr size_t kBlockBytes = 16;

// The bytes that stand for themselves in a form: printable ASCII, but for
// the form's own `specials`.
template <char... kSpecials>
struct PlainBytes {
  static constexpr bool plain(unsigned char c) {
    return c >= 32 && c < 127 &&
           ((c != static_cast<unsigned char>(kSpecials)) && ...);
  }
  static constexpr std::array<bool, 256> kTable = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
      table[c] = plain(static_cast<unsigned char>(c));
    return table;
  }();
#if defined(__SSE2__)
  // A bit for each of the kBlockBytes bytes at `text` that is not plain.
  static unsigned notPlain(const char* text) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    // Signed: the upper half is below 32 as well.
    __m128i plainBytes = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(31)),
                                       _mm_cmplt_epi8(v, _mm_set1_epi8(127)));
    ((plainBytes = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(kSpecials)),
                                    plainBytes)),
     ...);
    return ~static_cast<unsigned>(_mm_movemask_epi8(plainBytes)) & 0xFFFFu;
  }
#endif
};
// Copies the plain bytes that lead `text` (of `size` bytes, of which
// `readable` may be read, readable >= size) to `out` and returns how many
// they are. `out` needs room for them and kBlockBytes besides.
template <class Plain>
inline size_t copyPlain(const char* text, size_t size, size_t readable,
                        char* out) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i < size && readable - i >= kBlockBytes; i += kBlockBytes) {
    std::memcpy(out + i, text + i, kBlockBytes);
    unsigned stop = Plain::notPlain(text + i);
    if (size - i < kBlockBytes) stop |= ~0u << (size - i);
    if (stop != 0) return i + static_cast<size_t>(__builtin_ctz(stop));
  }
#else
  (void)readable;
#endif
  for (; i < size && Plain::kTable[static_cast<unsigned char>(text[i])]; ++i)
    out[i] = text[i];
  return i;
}

// putForms with runs of plain bytes copied whole; the same bytes.
template <class Plain>
inline char* putEscaped(const ByteForms& forms, std::string_view text,
                        size_t readable, char* out) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t run =
        copyPlain<Plain>(text.data() + i, text.size() - i, readable - i, out);
    out += run;
    i += run;
    if (i == text.size()) break;
    const ByteForm& form = forms[static_cast<unsigned char>(text[i++])];
    std::memcpy(out, form.bytes, sizeof form);
    out += form.size;
  }
  return out;
}

// Puts the form of the text at `text` up to its first ESC at `out` and
// returns the end of what it put; *read is the count of bytes taken. That
// ESC must stand within the text's bytes that may be read, and
// kBlockBytes more may be read after it; `out` needs room for the form
// and 2 * kBlockBytes besides.
template <class Plain>
char* putUpToEsc(const ByteForms& forms, const char* text, size_t* read,
                 char* out) {
  size_t i = 0;
#if defined(__SSE2__)
  // Each block's stops come from its mask, not from a search after each:
  // the bytes after a stop are copied again behind its form.
  auto copyBlock = [](char* to, const char* from) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
  };
  for (;; i += kBlockBytes) {
    const char* block = text + i;
    unsigned stops = Plain::notPlain(block);
    copyBlock(out, block);
    size_t done = 0;
    for (; stops != 0; stops &= stops - 1) {
      const size_t stop = static_cast<size_t>(__builtin_ctz(stops));
      out += stop - done;
      if (block[stop] == codes::kEsc) {
        *read = i + stop;
        return out;
      }
      const ByteForm& form = forms[static_cast<unsigned char>(block[stop])];
      std::memcpy(out, form.bytes, sizeof form);
      out += form.size;
      done = stop + 1;
      copyBlock(out, block + done);
    }
    out += kBlockBytes - done;
  }
#else
  while (text[i] != codes::kEsc) {
    const ByteForm& form = forms[static_cast<unsigned char>(text[i++])];
    std::memcpy(out, form.bytes, sizeof form);
    out += form.size;
  }
  *read = i;
  return out;
#endif
}

// Copies the `size` bytes (at most 2 * kBlockBytes) at `from` to `to`,
// reading and writing none beyond them: in two copies of fixed size that
// overlap, so that no copy waits on a search for its length.
inline void copyWithin(const char* from, size_t size, char* to) {
  auto copy = [&](auto block) {
    constexpr size_t n = sizeof block;
    std::memcpy(&block, from, n);
    std::memcpy(to, &block, n);
    std::memcpy(&block, from + size - n, n);
    std::memcpy(to + size - n, &block, n);
  };
  struct Block16 {
    char bytes[16];
  };
  if (size >= 16)
    copy(Block16{});
  else if (size >= 8)
    copy(uint64_t{});
  else if (size >= 4)
    copy(uint32_t{});
  else if (size > 0) {
    to[0] = from[0];
    to[size / 2] = from[size / 2];
    to[size - 1] = from[size - 1];
  }
}

}  // namespace callroll
