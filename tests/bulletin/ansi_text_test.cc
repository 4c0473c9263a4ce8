#include "bulletin/ansi_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace callroll {
namespace {

CellColour colour(int foreground, int background = 0, bool bright = false) {
  return CellColour{foreground, background, bright};
}

TEST(AnsiScreenTest, SplitsALineIntoRunsOfOneColour) {
  struct Case {
    const char* name;
    std::string line;
    std::vector<ColouredText> runs;
  };
  const Case cases[] = {
      {"plain text stays grey on black", "abc", {{colour(7), "abc"}}},
      {"an empty line has no run", "", {}},
      {"bright magenta", "\x1b[1;35mX", {{colour(5, 0, true), "X"}}},
      {"the header colours",
       "\x1b[30;47mHead\x1b[0;40m ",
       {{colour(0, 7), "Head"}, {colour(7), " "}}},
      {"zero resets everything",
       "\x1b[1;33;44ma\x1b[0mb",
       {{colour(3, 4, true), "a"}, {colour(7), "b"}}},
      {"an empty parameter resets",
       "\x1b[1;31ma\x1b[mb",
       {{colour(1, 0, true), "a"}, {colour(7), "b"}}},
      {"22 clears the intensity, 39 and 49 the colours",
       "\x1b[1;32;41ma\x1b[22mb\x1b[39;49mc",
       {{colour(2, 1, true), "a"}, {colour(2, 1), "b"}, {colour(7), "c"}}},
      {"sequences of other commands take no room",
       "\x1b[2J\x1b[s@X\x1b[u  ",
       {{colour(7), "@X  "}}},
      {"same colours join", "a\x1b[37mb\x1b[0mc", {{colour(7), "abc"}}},
      {"unknown parameters change nothing",
       "\x1b[5;99;1234567mx",
       {{colour(7), "x"}}},
      {"an ESC without [ is dropped",
       "a\x1b"
       "b",
       {{colour(7), "ab"}}},
      {"a sequence cut off drops the rest", "a\x1b[1;3", {{colour(7), "a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnsiScreen screen;
    EXPECT_EQ(screen.read(c.line), c.runs);
    EXPECT_EQ(withoutSequences(c.line), [&] {
      std::string text;
      for (const ColouredText& run : c.runs) text += run.text;
      return text;
    }());
  }
}

TEST(AnsiScreenTest, TheColourCarriesFromOneLineToTheNext) {
  AnsiScreen screen;
  screen.read("\x1b[0;36m\xC9");
  EXPECT_EQ(screen.read("\xBA x"),
            (std::vector<ColouredText>{{colour(6), "\xBA x"}}));
  EXPECT_EQ(screen.colour(), colour(6));
}

TEST(AnsiScreenTest, BrightColoursAreEightToFifteen) {
  EXPECT_EQ(colour(5, 0, true).shownForeground(), 13);
  EXPECT_EQ(colour(0, 0, true).shownForeground(), 8);
  EXPECT_EQ(colour(6).shownForeground(), 6);
}

}  // namespace
}  // namespace callroll
