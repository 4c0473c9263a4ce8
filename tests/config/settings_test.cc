#include "config/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>

#include "base/failure.h"
#include "platform/fake/platform.h"
#include "support/case_name.h"

namespace callroll {
namespace {

// A plain, valid configuration; tests change the lines they are about.
std::map<int, std::string> baseLines() {
  return {{1, "The Board"}, {2, "DOOR.SYS"}, {3, "plain.bul"}, {4, "ansi.bul"},
          {5, ""},          {6, "10"},       {7, "1"},         {8, "0"},
          {9, "1"},         {10, "Y"},       {11, "1"},        {12, "1"},
          {13, "Y"},        {14, "N"},       {15, "1"},        {16, ""}};
}

std::string configText(const std::map<int, std::string>& lines,
                       int count = 16) {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    auto it = lines.find(n);
    text += (it == lines.end() ? "" : it->second) + "\r\n";
  }
  return text;
}

class SettingsTest : public ::testing::Test {
 protected:
  // The settings as a run takes them: the file, then both level lists, each
  // kept as far as it could be read.
  Settings load(const std::map<int, std::string>& changes) {
    auto lines = baseLines();
    for (const auto& [n, text] : changes) lines[n] = text;
    fake.files[kConfigFileName] = configText(lines);
    Settings settings = loadSettings(fake.platform().files);
    settings.firstLevelList = parseLevelList(settings.firstLevelText).entries;
    settings.secondLevelList = parseLevelList(settings.secondLevelText).entries;
    return settings;
  }

  // The failure that loading reports, or nothing.
  std::optional<Failure> failureOf(const std::map<int, std::string>& changes) {
    try {
      load(changes);
    } catch (const Failure& failure) {
      return failure;
    }
    return std::nullopt;
  }

  FakePlatform fake;
};

TEST_F(SettingsTest, TakesEveryLineOfACommentedFile) {
  Settings s = load({{1, "ab/12\\My Board ; the title"},
                     {2, "  C:\\BBS\\DOOR.SYS  ; drop file"},
                     {3, "C:\\BBS\\LAST.BUL"},
                     {4, "C:\\BBS\\LAST.ANS\t"},
                     {5, "10 20 ; not recorded"},
                     {6, "15 ; callers"},
                     {7, "3"},
                     {8, "2"},
                     {9, "2"},
                     {10, "n"},
                     {11, "2.7"},
                     {12, "13"},
                     {13, "Y ; show the list"},
                     {14, "y"},
                     {15, "2"},
                     {16, "30"}});
  EXPECT_EQ(s.boardTitle, "My Board");
  EXPECT_EQ(s.dropFilePath, "  C:\\BBS\\DOOR.SYS");
  EXPECT_EQ(s.plainBulletinPath, "C:\\BBS\\LAST.BUL");
  EXPECT_EQ(s.ansiBulletinPath, "C:\\BBS\\LAST.ANS\t");
  EXPECT_EQ(s.firstLevelList, (LevelList{10, 20}));
  EXPECT_EQ(s.callersKept, 15);
  EXPECT_EQ(s.extra1Selector, 3);
  EXPECT_EQ(s.extra2Selector, 2);
  EXPECT_EQ(s.toneCount, 2);
  EXPECT_FALSE(s.useBoardCode1);
  EXPECT_EQ(s.openingBreaks, 2.7f);
  EXPECT_EQ(s.accentIndex, 13);
  EXPECT_EQ(s.accentLetter, "m");
  EXPECT_TRUE(s.showListOnline);
  EXPECT_TRUE(s.useLockedRate);
  EXPECT_EQ(s.boardTypeIndex, 2);
  EXPECT_EQ(s.boardType, BoardType::kB);
  EXPECT_EQ(s.secondLevelList, (LevelList{30}));
}

TEST(StoredTextTest, DropsTheCommentThenTheBlanksOnTheRight) {
  struct Case {
    const char* line;
    const char* stored;
  };
  const Case cases[] = {{"abc ; comment", "abc"},
                        {"; all comment", ""},
                        {"  lead  ", "  lead"},
                        {"tab\t", "tab\t"},
                        {"a;b;c", "a"},
                        {"   ", ""},
                        {"", ""},
                        {" ; x", ""},
                        {"A B", "A B"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(storedText(c.line), c.stored);
  }
}

TEST_F(SettingsTest, FailsAtTheFirstMissingLineOfAShortFile) {
  fake.files[kConfigFileName] = configText(baseLines(), 15);
  try {
    loadSettings(fake.platform().files);
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure, (Failure{fail::kInputPastEnd}));
  }
}

TEST_F(SettingsTest, NeverReadsBeyondTheSixteenthLine) {
  auto lines = baseLines();
  lines[17] = "1E39";
  fake.files[kConfigFileName] = configText(lines, 20);
  fake.fail("file.read", fail::kDeviceIoError, 17);
  Settings s = loadSettings(fake.platform().files);
  EXPECT_EQ(s.boardTitle, "The Board");
}

TEST_F(SettingsTest, RaisesTheCodeOfAFailingOpenOrRead) {
  struct Case {
    const char* op;
    int code;
    int from;
  };
  const Case cases[] = {{"files.openRead", fail::kPathNotFound, 1},
                        {"file.read", fail::kDeviceIoError, 1},
                        {"file.read", fail::kDiskNotReady, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " from " + std::to_string(c.from));
    FakePlatform fresh;
    fresh.files[kConfigFileName] = configText(baseLines());
    fresh.fail(c.op, c.code, c.from);
    try {
      loadSettings(fresh.platform().files);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure, (Failure{c.code}));
    }
  }
}

TEST_F(SettingsTest, AMissingFileFailsWithFileNotFound) {
  try {
    loadSettings(fake.platform().files);
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure, (Failure{fail::kFileNotFound}));
  }
}

TEST_F(SettingsTest, ClosesTheFileBeforeAFieldFails) {
  auto failure = failureOf({{12, "31"}});
  ASSERT_TRUE(failure);
  EXPECT_EQ(fake.events,
            (std::vector<std::string>{"files.openRead:callroll.cfg",
                                      "file.close:callroll.cfg"}));
}

TEST_F(SettingsTest, ANumberTooLargeOnAnyNumericLineFailsWithOverflow) {
  for (int line : {6, 7, 8, 9, 11, 12, 15}) {
    SCOPED_TRACE(line);
    auto failure = failureOf({{line, "-1E39"}});
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, (Failure{fail::kOverflow}));
  }
}

TEST_F(SettingsTest, ReadsTheSwitchLines) {
  struct Case {
    const char* text;
    bool value;
  };
  const Case cases[] = {{"Y ; show the list", true},
                        {"y", true},
                        {"Y   ", true},
                        {" Y", false},
                        {"Yes", false},
                        {"N", false},
                        {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Settings s = load({{10, c.text}, {13, c.text}, {14, c.text}});
    EXPECT_EQ(s.useBoardCode1, c.value);
    EXPECT_EQ(s.showListOnline, c.value);
    EXPECT_EQ(s.useLockedRate, c.value);
  }
}

TEST_F(SettingsTest, RaisesOpeningBreaksBelowOneToOne) {
  struct Case {
    const char* text;
    float breaks;
  };
  const Case cases[] = {{"0", 1}, {"-3", 1},     {"", 1},  {"0.5", 1},
                        {"1", 1}, {"2.7", 2.7f}, {"5", 5}, {"x", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(load({{11, c.text}}).openingBreaks, c.breaks);
  }
}

TEST_F(SettingsTest, TakesTheTitleBehindTheFirstBackslash) {
  struct Case {
    const char* line;
    const char* title;
  };
  const Case cases[] = {{"0", ""},
                        {"0 ; none", ""},
                        {"0   ", ""},
                        {" 0", " 0"},
                        {"00", "00"},
                        {"ab/12\\My Board", "My Board"},
                        {"x\\Main\\Board", "Main\\Board"},
                        {"The Board", "The Board"},
                        {"x\\  Spaced OUT  ; c", "  Spaced OUT"},
                        {"\\", ""},
                        {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(load({{1, c.line}}).boardTitle, c.title);
  }
}

TEST_F(SettingsTest, PicksTheAccentLetterByTheWholePartOfTheIndex) {
  struct Case {
    const char* index;
    const char* letter;
  };
  const Case cases[] = {
      {"0", ""},     {"-1", ""},     {"", ""},      {"0.9", ""},    {"1", "a"},
      {"1.9", "a"},  {"13", "m"},    {"14", "n"},   {"15", "a"},    {"18", "d"},
      {"19", "Jan"}, {"27", "Sept"}, {"30", "Dec"}, {"30.9", "Dec"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(load({{12, c.index}}).accentLetter, c.letter);
  }
}

TEST_F(SettingsTest, PicksTheBoardTypeAndItsCodes) {
  struct Case {
    const char* index;
    BoardType type;
    std::string code1;
    std::string code2;
  };
  const Case cases[] = {
      {"1", BoardType::kA, "\x05\x10", "\x02"},
      {"2", BoardType::kB, "{PB", "{NS"},
      {"3", BoardType::kC, "\x05\x01", "\x0c"},
      {"4", BoardType::kD, " ", "\x02"},
      {"4.9", BoardType::kD, " ", "\x02"},
      {"0", BoardType::kNone, "", ""},
      {"", BoardType::kNone, "", ""},
      {"-2", BoardType::kNone, "", ""},
      {"5", BoardType::kNone, "", ""},
      {"16", BoardType::kNone, "", ""},
      {"16.9", BoardType::kNone, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    Settings s = load({{15, c.index}});
    EXPECT_EQ(s.boardType, c.type);
    EXPECT_EQ(s.boardCode1, c.code1);
    EXPECT_EQ(s.boardCode2, c.code2);
  }
}

TEST_F(SettingsTest, FailsForIndexesBeyondTheSelectorItems) {
  struct Case {
    int line;
    const char* index;
  };
  const Case cases[] = {{12, "31"}, {12, "31.5"}, {12, "1E30"},
                        {15, "17"}, {15, "17.2"}, {15, "1E30"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + ": " + c.index);
    auto failure = failureOf({{c.line, c.index}});
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, (Failure{fail::kSubscriptOutOfRange}));
  }
}

TEST_F(SettingsTest, TakesARowStoreOfUpTo32767EntriesRoundedToEven) {
  for (const char* kept :
       {"10", "1", "1.5", "2.5", "2.4", "2.6", "2.7", "32764", "32764.4"}) {
    SCOPED_TRACE(kept);
    EXPECT_EQ(failureOf({{6, kept}}), std::nullopt);
  }
}

TEST_F(SettingsTest, FailsForARowStoreOfMoreThan32767Entries) {
  for (const char* kept : {"32764.5", "32765", "1E30"}) {
    SCOPED_TRACE(kept);
    auto failure = failureOf({{6, kept}});
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, (Failure{fail::kSubscriptOutOfRange}));
  }
}

TEST(ParseLevelListTest, TakesUpToTenBlankSeparatedNumbersUpToTheFirstZero) {
  struct Case {
    const char* stored;
    LevelList list;
    int failure = 0;  // the code that ended the list early
  };
  const Case cases[] = {
      {"10 20 30", {10, 20, 30}},
      {"10  20", {10, 20}},
      {"   7 8", {7, 8}},
      {"10 abc 20", {10}},
      {"5 0 7", {5}},
      {"1 2 3 4 5 6 7 8 9 10 11 12", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"", {}},
      {"-5", {-5}},
      {"5,10", {5}},
      {"5\t6 7", {5, 7}},
      {"1.5 020", {1.5f, 20}},
      {"5 1E39 7", {5}, fail::kOverflow},
      {"1E39", {}, fail::kOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    LevelListRead read = parseLevelList(c.stored);
    EXPECT_EQ(read.entries, c.list);
    EXPECT_EQ(read.failure, c.failure);
  }
}

TEST_F(SettingsTest, ASkippedFirstListLeavesTheSecondListToBeRead) {
  Settings s = load({{5, "5 1E39 7"}, {16, "8 9 ; quiet"}});
  EXPECT_EQ(s.firstLevelList, (LevelList{5}));
  EXPECT_EQ(s.secondLevelList, (LevelList{8, 9}));
}

}  // namespace
}  // namespace callroll

namespace callroll {
namespace {

// A setting that would wipe the list or hold the node, and the failure that
// refuses it (the configuration box of the run).
struct RefusedCase {
  const char* name;
  friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
  int line;
  const char* text;
};

class RefusedSettingTest : public SettingsTest,
                           public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedSettingTest, FailsSoThatTheRunShowsTheConfigurationBox) {
  const RefusedCase& c = GetParam();
  auto failure = failureOf({{c.line, c.text}});
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, (Failure{fail::kIllegalFunctionCall}));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, RefusedSettingTest,
    ::testing::Values(RefusedCase{"CallersKeptZero", 6, "0"},
                      RefusedCase{"CallersKeptEmpty", 6, ""},
                      RefusedCase{"CallersKeptHalf", 6, "0.99"},
                      RefusedCase{"CallersKeptNegative", 6, "-5"},
                      RefusedCase{"CallersKeptFarBelowZero", 6, "-1E30"},
                      RefusedCase{"CallersKeptNaN", 6, "NaN"},
                      RefusedCase{"CallersKeptInf", 6, "inf"},
                      RefusedCase{"CallersKeptHex", 6, "0x10"},
                      RefusedCase{"CallersKeptTiny", 6, "1e-50"},
                      RefusedCase{"CallersKeptWord", 6, "forty"},
                      RefusedCase{"ToneCountJustAboveTheBound", 9, "100.5"},
                      RefusedCase{"ToneCountSixteenMillion", 9, "16000000"},
                      RefusedCase{"ToneCountFarAbove", 9, "1E30"}),
    CaseName());

TEST_F(SettingsTest, TakesCallersKeptOfOneOrMoreAndToneCountsUpToTheBound) {
  EXPECT_EQ(load({{6, "1"}}).callersKept, 1);
  EXPECT_FLOAT_EQ(load({{6, "2.7"}}).callersKept, 2.7f);
  // Read as far as it is a number: one caller, which is a setting of its own.
  EXPECT_EQ(load({{6, "1,000"}}).callersKept, 1);
  EXPECT_EQ(load({{9, "100"}}).toneCount, kMaxToneCount);
  EXPECT_EQ(load({{9, "0"}}).toneCount, 0);
  EXPECT_EQ(load({{9, "-5"}}).toneCount, -5);
}

TEST_F(SettingsTest, BothBulletinsInOneFileFailSoThatTheRunShowsTheBox) {
  EXPECT_EQ(failureOf({{3, "list.bul"}, {4, "list.bul"}}),
            (Failure{fail::kBadFileName}));
  // One file reached through a link: the file system says they are one.
  fake.links["ansi.bul"] = "plain.bul";
  EXPECT_EQ(failureOf({}), (Failure{fail::kBadFileName}));
  fake.links.clear();
  EXPECT_EQ(failureOf({}), std::nullopt);
}

}  // namespace
}  // namespace callroll
