#include "bulletin/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace callroll {
namespace {

TEST(AccentSequenceTest, PicksTheColourOfTheLetterWhateverItsCase) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"A", "\x1b[1;37;40m"},
      {"b", "\x1b[1;33;40m"},
      {"C", "\x1b[1;30;40m"},
      {"D", "\x1b[1;32;40m"},
      {"e", "\x1b[1;36;40m"},
      {"F", "\x1b[1;34;40m"},
      {"G", "\x1b[1;35;40m"},
      {"H", "\x1b[1;31;40m"},
      {"I", "\x1b[0;33;40m"},
      {"J", "\x1b[0;32;40m"},
      {"K", "\x1b[0;36;40m"},
      {"L", "\x1b[0;34;40m"},
      {"m", "\x1b[0;31;40m"},
      {"N", ""},
      {"n", ""},
      {"Z", ""},
      {"", ""},
      {"AB", ""},
      {"1", ""},
  };
  for (const auto& [letter, accent] : cases)
    EXPECT_EQ(accentSequence(letter), accent) << letter;
}

TEST(BulletinStyleTest, AnsiHoldsTheSequencesAndPlainOnlyAFormFeed) {
  BulletinStyle ansi = BulletinStyle::ansi("\x1b[0;31;40m", RowColour{0, 37});
  EXPECT_EQ(ansi.clear, "\x1b[2J");
  EXPECT_EQ(ansi.save, "\x1b[s");
  EXPECT_EQ(ansi.restore, "\x1b[u");
  EXPECT_EQ(ansi.accent, "\x1b[0;31;40m");
  EXPECT_EQ(ansi.headerOn, "\x1b[30;47m");
  EXPECT_EQ(ansi.headerOff, "\x1b[0;40m");
  EXPECT_EQ(ansi.rowColour, "\x1b[0;37m");
  EXPECT_EQ(ansi.reset, "\x1b[0m");
  EXPECT_EQ(ansi.frame, "\x1b[0;36m");

  BulletinStyle plain = BulletinStyle::plain();
  EXPECT_EQ(plain.clear, "\f");
  EXPECT_EQ(plain.save + plain.restore + plain.accent + plain.headerOn +
                plain.headerOff + plain.rowColour + plain.reset + plain.frame,
            "");
}

}  // namespace
}  // namespace callroll
