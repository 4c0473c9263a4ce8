// The search for the next line mark of a text file: CR, LF or Ctrl-Z (the
// DOS end-of-file mark), the bytes at which TextLineReader stops.
//
// All three marks are below ESC (27), and the text of a bulletin line holds
// no byte below ESC, so each tier goes a block at a time to the first byte
// below ESC and looks at that one alone (a tab, say, costs one more step). A
// test of every byte would take most of the time of reading a long bulletin.
//
// The tiers, fastest first: 32 bytes at a time with AVX2 (where the build
// is for x86-64 without AVX2 throughout, and the processor has it), 16 at a
// time with SSE2 (every x86-64), 8 at a time in a 64-bit word, one byte at a
// time. Each one returns the same place as the byte-by-byte search: it
// leaves the bytes that fill no block of its own to the tier below it.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__AVX2__)
#define CALLROLL_AVX2_SEARCH 1
#endif

namespace callroll::line_marks {

inline constexpr char kEndOfFile = '\x1a';  // the DOS end-of-file mark, Ctrl-Z

// Every line mark is below this byte.
inline constexpr unsigned kBelow = 27;
static_assert('\n' < kBelow && '\r' < kBelow && kEndOfFile < kBelow);

inline bool isLineMark(char c) {
  return c == '\n' || c == '\r' || c == kEndOfFile;
}

// The first line mark in [p, stop), or stop: one byte at a time.
inline const char* findByBytes(const char* p, const char* stop) {
  for (; p != stop; ++p)
    if (isLineMark(*p)) return p;
  return stop;
}

// The top bit of every byte of `word` that is below `limit` (at most 128),
// counted from the byte at the lowest address up to the first such byte;
// above it a byte may be marked that is not below. The subtraction sets the
// top bit of a byte below the limit, ~word masks off the bytes of 128 or
// more, and no byte borrows before the first one below the limit.
constexpr std::uint64_t bytesBelow(std::uint64_t word, unsigned limit) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kTops = 0x8080808080808080ULL;
  return (word - kOnes * limit) & ~word & kTops;
}

// The same, eight bytes at a time in a 64-bit word.
inline const char* findByWords(const char* p, const char* stop) {
  while (stop - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    std::uint64_t below = bytesBelow(word, kBelow);
    if (below == 0) {
      p += 8;
    } else if constexpr (std::endian::native == std::endian::little) {
      const char* first = p + std::countr_zero(below) / 8;
      if (isLineMark(*first)) return first;
      p = first + 1;
    } else {
      for (const char* end = p + 8; p != end; ++p)
        if (isLineMark(*p)) return p;
    }
  }
  return findByBytes(p, stop);
}

#ifdef __SSE2__
// The same, sixteen bytes at a time with SSE2: a byte is below ESC when the
// smaller of it and 26 is itself.
inline const char* findBySse2(const char* p, const char* stop) {
  const __m128i highest = _mm_set1_epi8(kBelow - 1);
  while (stop - p >= 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned below = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, highest), bytes)));
    if (below == 0) {
      p += 16;
      continue;
    }
    const char* first = p + std::countr_zero(below);
    if (isLineMark(*first)) return first;
    p = first + 1;
  }
  return findByWords(p, stop);
}
#endif

#ifdef CALLROLL_AVX2_SEARCH
// Whether this processor has AVX2 (asked once).
inline bool haveAvx2() {
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return have;
}

// The same, 32 bytes at a time with AVX2; call it only where haveAvx2().
const char* findByAvx2(const char* p, const char* stop);
#endif

// The first line mark in [p, stop), or stop, by the fastest tier this build
// and processor have.
inline const char* find(const char* p, const char* stop) {
#ifdef CALLROLL_AVX2_SEARCH
  if (stop - p >= 32 && haveAvx2()) return findByAvx2(p, stop);
#endif
#ifdef __SSE2__
  return findBySse2(p, stop);
#else
  return findByWords(p, stop);
#endif
}

}  // namespace callroll::line_marks
