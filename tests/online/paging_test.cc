// The pieces of a showing for the caller's screen: the rows a drop file
// gives, the pages for them, and the line's bytes in UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "online/line_text.h"
#include "online/paging.h"

namespace callroll {
namespace {

const std::string kAnsiOpening = "\x1b[2J\x1b[s{NS\x1b[u           ";

TEST(PagingTest, TheDropFilesPageLengthReadsAsANumberOfRows) {
  struct Case {
    const char* text;
    int rows;
  };
  for (const Case& c :
       {Case{"24", 24}, Case{"25", 25}, Case{" 50", 50}, Case{"10", 10},
        Case{"30.7", 30}, Case{"", 24}, Case{"9", 24}, Case{"0", 24},
        Case{"-40", 24}, Case{"rows", 24}, Case{"1E39", 24}, Case{"9999", 9999},
        Case{"123456", 9999}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(screenRowsOf(c.text), c.rows);
  }
  EXPECT_EQ(Paging{}, (Paging{29, 21}));
  EXPECT_EQ(pagingForScreen(24), (Paging{23, 23}));
}

// --- UTF-8 on the line -----------------------------------------------------

TEST(LineTextTest, EveryCp437ByteGoesOutAsItsCharacterAndComesBack) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string sent = lineText(all, Charset::kUtf8);
  EXPECT_EQ(sent, utf8FromCp437(all));
  EXPECT_EQ(sent.substr(0, 128), all.substr(0, 128));
  EXPECT_EQ(cp437FromUtf8(sent), all);
  EXPECT_EQ(lineText(all, Charset::kCp437), all);
}

TEST(LineTextTest, AClearAlsoMovesTheCursorHomeAndAFormFeedStays) {
  struct Case {
    std::string bytes;
    std::string sent;
  };
  for (const Case& c : {
           Case{"\x1b[2J\r", "\x1b[2J\x1b[H\r"},
           Case{kAnsiOpening, "\x1b[2J\x1b[H\x1b[s{NS\x1b[u           "},
           Case{"\x1b[2J\x1b[2J", "\x1b[2J\x1b[H\x1b[2J\x1b[H"},
           Case{"\f\r", "\f\r"},
           Case{"\x1b[2K\x1b[0;36m\xBA", "\x1b[2K\x1b[0;36m\xE2\x95\x91"},
       }) {
    EXPECT_EQ(lineText(c.bytes, Charset::kUtf8), c.sent);
    EXPECT_EQ(lineText(c.bytes, Charset::kCp437), c.bytes);
  }
}

}  // namespace
}  // namespace callroll
