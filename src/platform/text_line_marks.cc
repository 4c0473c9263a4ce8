/*
 * Searches 32 bytes at a time for the next line mark, in the one function built for AVX2.
 */
#include "platform/text_line_marks.h"

#ifdef CALLROLL_AVX2_SEARCH
#include <immintrin.h>

namespace callroll::line_marks {

// Compiled for AVX2 alone: the rest of the build runs on any x86-64.
__attribute__((target("avx2"))) const char* findByAvx2(const char* p,
                                                       const char* stop) {
  const __m256i highest = _mm256_set1_epi8(kBelow - 1);
  while (stop - p >= 32) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    // Bit i stands for p[i]: a tab (9) at p[3] stays 9 under the minimum and sets bit 3, while 'A'
    // (65) becomes 26 and leaves its bit clear.
    unsigned below = static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_min_epu8(bytes, highest), bytes)));
    if (below == 0) {
      p += 32;
      continue;
    }
    const char* first = p + std::countr_zero(below);
    if (isLineMark(*first)) return first;
    p = first + 1;
  }
  return findBySse2(p, stop);
}

}  // namespace callroll::line_marks

#endif
