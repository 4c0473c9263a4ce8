#include "platform/text_line_marks.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_name.h"

namespace callroll {
namespace {

// A buffer and where the search must stop in it.
struct Buffer {
  std::string bytes;
  std::size_t expected;  // the first line mark, or bytes.size()
};

// Text of every kind a bulletin line holds, with no line mark: letters,
// ESC and its sequences, code page 437's frame bytes (128 and up, which the
// word tier masks off), and bytes below ESC that are no line mark (tab,
// Ctrl-Y, NUL), which every tier must look at and pass over.
std::string textOf(std::size_t length) {
  static const std::string kText =
      std::string("John \x1b[1;37m\xBA\xB3\xDB\xFF ", 16) + "\t" + "\x19" +
      std::string(1, '\0') + "Springfield, IL 2400 ";
  std::string text;
  while (text.size() < length) text += kText;
  text.resize(length);
  return text;
}

// Every length from 0 to 100 with no line mark; with each of CR, LF and
// Ctrl-Z at every offset; and with a second mark after the first, which the
// search must not reach.
std::vector<Buffer> buffers() {
  std::vector<Buffer> out;
  for (std::size_t length = 0; length <= 100; ++length) {
    out.push_back({textOf(length), length});
    for (char mark : {'\r', '\n', line_marks::kEndOfFile}) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string bytes = textOf(length);
        bytes[at] = mark;
        if (at + 1 < length) bytes[length - 1] = '\n';
        out.push_back({bytes, at});
      }
    }
  }
  return out;
}

// One tier, or why this build or processor has none.
struct Tier {
  const char* name;
  const char* (*find)(const char*, const char*);
  const char* missing;  // null where the tier is here
};

void PrintTo(const Tier& tier, std::ostream* os) { *os << tier.name; }

std::vector<Tier> tiers() {
  return {
#ifdef CALLROLL_AVX2_SEARCH
      {"Avx2", line_marks::findByAvx2,
       line_marks::haveAvx2() ? nullptr : "this processor has no AVX2"},
#else
      {"Avx2", nullptr,
       "built without the AVX2 tier (not x86-64, or AVX2 throughout)"},
#endif
#ifdef __SSE2__
      {"Sse2", line_marks::findBySse2, nullptr},
#else
      {"Sse2", nullptr, "built without SSE2"},
#endif
      {"Words", line_marks::findByWords, nullptr},
      {"Bytes", line_marks::findByBytes, nullptr},
      {"Fastest", line_marks::find, nullptr},
  };
}

class LineMarkTierTest : public ::testing::TestWithParam<Tier> {};

TEST_P(LineMarkTierTest, StopsWhereTheByteByByteSearchStops) {
  const Tier& tier = GetParam();
  if (tier.missing) GTEST_SKIP() << tier.missing;
  for (const Buffer& buffer : buffers()) {
    const char* start = buffer.bytes.data();
    const char* stop = start + buffer.bytes.size();
    const char* byBytes = line_marks::findByBytes(start, stop);
    ASSERT_EQ(static_cast<std::size_t>(byBytes - start), buffer.expected)
        << ::testing::PrintToString(buffer.bytes);
    ASSERT_EQ(tier.find(start, stop), byBytes)
        << ::testing::PrintToString(buffer.bytes);
  }
}

TEST_P(LineMarkTierTest, StopsWhereTheByteByByteSearchStopsFromEveryOffset) {
  // The blocks begin wherever the search does: a start that is not aligned
  // and a stop inside a longer buffer.
  const Tier& tier = GetParam();
  if (tier.missing) GTEST_SKIP() << tier.missing;
  std::string bytes = textOf(100);
  bytes[77] = '\n';
  const char* base = bytes.data();
  for (std::size_t from = 0; from <= bytes.size(); ++from) {
    for (std::size_t to = from; to <= bytes.size(); ++to) {
      ASSERT_EQ(tier.find(base + from, base + to),
                line_marks::findByBytes(base + from, base + to))
          << from << " to " << to;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tiers, LineMarkTierTest, ::testing::ValuesIn(tiers()),
                         CaseName());

}  // namespace
}  // namespace callroll
