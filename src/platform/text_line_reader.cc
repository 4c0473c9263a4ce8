#include "platform/line_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__AVX2__)
#include <immintrin.h>
#define CALLROLL_AVX2_SEARCH 1
#endif

namespace callroll {

namespace {

constexpr char kEndOfFile = LineReader::kEndOfFile;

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

bool isLineMark(char c) { return c == '\n' || c == '\r' || c == kEndOfFile; }

#ifdef CALLROLL_AVX2_SEARCH
// The first line mark in [p, stop) in 32 bytes at a time, on a processor
// that has AVX2 (asked once): from where fewer than 32 bytes are left, the
// caller goes on. Returns that place, or the line mark found.
__attribute__((target("avx2"))) const char* lineEndInBlocks(const char* p,
                                                            const char* stop) {
  const __m256i highest = _mm256_set1_epi8(26);
  while (stop - p >= 32) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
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
  return p;
}

bool haveAvx2() {
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return have;
}
#endif

// The first CR, LF or Ctrl-Z in [start, stop), or stop. All three are below
// ESC (27), and the text of a bulletin line holds no byte below ESC, so the
// search goes eight bytes at a time to the first byte below ESC and looks
// at that one alone (a tab, say, costs one more step). A test of every byte
// would take most of the time of reading a long bulletin.
inline const char* lineEndIn(const char* start, const char* stop) {
  constexpr unsigned kBelow = 27;
  static_assert('\n' < kBelow && '\r' < kBelow && kEndOfFile < kBelow);
  const char* p = start;
#ifdef CALLROLL_AVX2_SEARCH
  if (stop - p >= 32 && haveAvx2()) {
    p = lineEndInBlocks(p, stop);
    // Either the line mark, or the first byte not yet looked at.
    if (p != stop && isLineMark(*p)) return p;
  }
#endif
#ifdef __SSE2__
  // Sixteen bytes at a time where the processor has it (every x86-64): a
  // byte is below ESC when the smaller of it and 26 is itself.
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
#endif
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
  for (; p != stop; ++p)
    if (isLineMark(*p)) return p;
  return stop;
}

}  // namespace

LineReader::LineReader(Source source, std::size_t maxLineBytes,
                       std::size_t chunkBytes)
    : source_(std::move(source)),
      maxLineBytes_(maxLineBytes),
      buffer_(std::make_unique_for_overwrite<char[]>(
          std::max<std::size_t>(chunkBytes, 1))),
      size_(std::max<std::size_t>(chunkBytes, 1)) {}

bool LineReader::endsHere() {
  // A read error is not the end: readLine then reports it.
  return !nextByteReady() && !failed_;
}

LineReader::Outcome LineReader::readLine(std::string_view* line,
                                         std::string* scratch) {
  // The usual line: whole in the buffer, ended by CR or LF.
  if (textNext()) {
    const char* start = buffer_.get() + pos_;
    const char* stop = buffer_.get() + length_;
    const char* mark = lineEndIn(start, stop);
    std::size_t size = static_cast<std::size_t>(mark - start);
    if (mark != stop && *mark != kEndOfFile && size <= maxLineBytes_) {
      *line = std::string_view(start, size);
      pos_ += size + 1;
      passLineEnd(*mark);
      return Outcome::kLine;
    }
  }
  Outcome outcome = readLine(scratch);
  *line = *scratch;
  return outcome;
}

LineReader::Outcome LineReader::readLine(std::string* line) {
  line->clear();
  if (!textNext() && !nextByteReady())
    return failed_ ? Outcome::kError : Outcome::kPastEnd;
  for (;;) {
    const char* start = buffer_.get() + pos_;
    const char* stop = buffer_.get() + length_;
    const char* mark = lineEndIn(start, stop);
    line->append(start, static_cast<std::size_t>(mark - start));
    pos_ = static_cast<std::size_t>(mark - buffer_.get());
    if (line->size() > maxLineBytes_) {
      // An endless line: the file goes no further, as if cut short here.
      line->clear();
      line->shrink_to_fit();
      endHere();
      return Outcome::kPastEnd;
    }
    if (mark != stop) {
      if (*mark == kEndOfFile) {
        if (markEndsFile()) {
          endHere();
          return Outcome::kLine;
        }
        line->push_back(kEndOfFile);  // an ordinary byte of the line
        ++pos_;
        continue;
      }
      ++pos_;
      passLineEnd(*mark);
      return Outcome::kLine;
    }
    if (!fill()) {
      if (failed_) {
        line->clear();
        return Outcome::kError;
      }
      return Outcome::kLine;  // the last line has no line end
    }
  }
}

// CR LF is one line end; the LF may come with the next chunk. One that is
// here already goes at once, so that atEnd finds the next line's first byte
// without a call.
void LineReader::passLineEnd(char mark) {
  if (mark != '\r') return;
  if (pos_ == length_)
    skipLineFeed_ = true;
  else if (buffer_[pos_] == '\n')
    ++pos_;
}

void LineReader::release() {
  endHere();
  buffer_.reset();
  size_ = 0;
}

void LineReader::grow() {
  auto larger = std::make_unique_for_overwrite<char[]>(size_ * 2);
  std::memcpy(larger.get(), buffer_.get(), length_);
  buffer_ = std::move(larger);
  size_ *= 2;
}

std::ptrdiff_t LineReader::readSome(char* into, std::size_t room) {
  std::ptrdiff_t n = source_(into, room);
  if (n < 0) failed_ = true;
  return n;
}

// Makes at least one unread byte available; false at the end of the file
// or after a read error.
bool LineReader::fill() {
  if (pos_ < length_) return true;
  if (ended_ || failed_) return false;
  std::ptrdiff_t n = readSome(buffer_.get(), size_);
  if (n < 0) return false;
  pos_ = 0;
  length_ = static_cast<std::size_t>(n);
  if (n == 0) {
    ended_ = true;
    return false;
  }
  return true;
}

// Whether the Ctrl-Z at pos_ ends the file: nothing but line ends and
// Ctrl-Z bytes follow it. Reads ahead as far as that takes, keeping what
// it read in the buffer (moved to its start); a look-ahead longer than a
// line may be ends the file all the same.
bool LineReader::markEndsFile() {
  std::size_t scanned = pos_ + 1;
  for (;;) {
    for (; scanned < length_; ++scanned)
      if (!isLineMark(buffer_[scanned])) return false;
    if (ended_ || failed_) return true;
    if (pos_ > 0) {
      std::memmove(buffer_.get(), buffer_.get() + pos_, length_ - pos_);
      scanned -= pos_;
      length_ -= pos_;
      pos_ = 0;
    }
    if (length_ == size_) {
      if (size_ >= maxLineBytes_) return true;
      grow();
    }
    std::ptrdiff_t n = readSome(buffer_.get() + length_, size_ - length_);
    if (n <= 0) {
      if (n == 0) ended_ = true;
      return true;
    }
    length_ += static_cast<std::size_t>(n);
  }
}

void LineReader::endHere() {
  ended_ = true;
  pos_ = length_ = 0;
}

// True when a byte of the file's text is next: skips the LF of a CR LF
// and stops for good at the Ctrl-Z that ends the file.
bool LineReader::nextByteReady() {
  for (;;) {
    if (!fill()) return false;
    char c = buffer_[pos_];
    if (c == kEndOfFile && markEndsFile()) {
      endHere();
      return false;
    }
    if (skipLineFeed_) {
      skipLineFeed_ = false;
      if (c == '\n') {
        ++pos_;
        continue;
      }
    }
    return true;
  }
}

}  // namespace callroll
