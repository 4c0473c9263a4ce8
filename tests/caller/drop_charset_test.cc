#include "caller/drop_charset.h"

#include <gtest/gtest.h>

#include <string>

#include "caller/caller_row.h"
#include "platform/fake/platform.h"

namespace callroll {
namespace {

// A caller whose board writes UTF-8 in every field it has text for.
// In field order: port, rate, data bits, node, locked rate, name, place,
// level, graphics, uploads, downloads, time left.
DropInfo utf8Caller() {
  return {"COM1:",
          "2400",
          "",
          "\xC3\xBC",
          "",
          "J\xC3\xBCrgen \xC5\x81\xC3\xB3"
          "d\xC5\xBA",
          "M\xC3\xBCnchen",
          "100",
          "GR",
          "",
          "",
          ""};
}

TEST(DropCharsetTest, Utf8TurnsTheNameAndPlaceIntoCodePage437Only) {
  DropInfo drop = utf8Caller();
  readCallerTexts(Charset::kUtf8, &drop);
  EXPECT_EQ(drop.userName,
            "J\x81rgen L\xA2"
            "dz");
  EXPECT_EQ(drop.callingFrom, "M\x81nchen");
  // Every other field stays as the board wrote it.
  EXPECT_EQ(drop.node, "\xC3\xBC");
  EXPECT_EQ(drop.connectRate, "2400");
}

TEST(DropCharsetTest, Cp437LeavesEveryFieldAsItStands) {
  DropInfo drop = utf8Caller();
  readCallerTexts(Charset::kCp437, &drop);
  EXPECT_EQ(drop.userName, utf8Caller().userName);
  EXPECT_EQ(drop.callingFrom, utf8Caller().callingFrom);
}

// The cells count characters, not bytes, and the cleaning still comes after:
// a UTF-8 character that becomes byte 200 or 255 is shown as "?".
TEST(DropCharsetTest, TheCellsAreCutByCharactersAndCleanedAfterwards) {
  DropInfo drop = utf8Caller();
  std::string name;
  for (int i = 0; i < 30; ++i) name += "\xC3\xBC";
  drop.userName = name;
  drop.callingFrom = "\xE2\x95\x9A\xC2\xA0\xE2\x95\x91\x1b";  // ╚, NBSP, ║, ESC
  readCallerTexts(Charset::kUtf8, &drop);
  CallerRow row = buildCallerRow(drop, 1, 0, ClockTime{1, 5, 9, 5});
  EXPECT_EQ(row.nameCell, std::string(24, '\x81'));
  EXPECT_EQ(row.fromCell, "??\xBA?" + std::string(15, ' '));
}

}  // namespace
}  // namespace callroll
