#include "caller/drop_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/fake/platform.h"

namespace callroll {
namespace {

constexpr const char* kPath = "C:\\BBS\\DOOR.SYS";

// Lines "L1", "L2", ... "Ln", with the given line end.
std::string numberedLines(int count, const std::string& end = "\r\n") {
  std::string text;
  for (int n = 1; n <= count; ++n) text += "L" + std::to_string(n) + end;
  return text;
}

// A 52-line DOOR.SYS with the given values on the lines the program uses.
std::string doorSys(const std::string& end = "\r\n", int count = 52) {
  std::vector<std::string> lines(count, "x");
  auto set = [&](int n, const char* v) {
    if (n <= count) lines[n - 1] = v;
  };
  set(1, "COM2:");
  set(2, "14400");
  set(3, "8");
  set(4, "3");
  set(5, "38400");
  set(10, "  Jane  de Vries ");
  set(11, "Utrecht, NL");
  set(15, "020");
  set(20, "GR");
  set(28, "11");
  set(29, "22");
  set(30, "33");
  std::string text;
  for (const auto& line : lines) text += line + end;
  return text;
}

DropInfo read(FakePlatform& fake) {
  return readDropFile(fake.platform().files, kPath);
}

// The eleven fields in line order, so that a mismatch shows which one.
std::vector<std::string> fieldsOf(const DropInfo& d) {
  return {d.port,         d.connectRate, d.dataBits,    d.node,
          d.lockedRate,   d.userName,    d.callingFrom, d.securityLevel,
          d.graphicsMode, d.uploads,     d.downloads};
}

// `field` read from a file of `lines` numbered lines is `expected`, and
// empty from a file of `fewer` lines, which ends before the field's line.
void expectLineAsItStands(std::string DropInfo::*field, int lines, int fewer,
                          const std::string& expected) {
  FakePlatform fake;
  fake.files[kPath] = numberedLines(lines);
  EXPECT_EQ(read(fake).*field, expected);
  fake.files[kPath] = numberedLines(fewer);
  EXPECT_EQ(read(fake).*field, "");
}

TEST(DropFileTest, ReadsTheFieldsAsBoardsWriteThem) {
  // minutesLeft last, empty: fieldsOf leaves it out.
  const DropInfo full{
      "COM2:",       "14400", "8",  "3",  "38400", "  Jane  de Vries ",
      "Utrecht, NL", "020",   "GR", "11", "22",    {}};
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"52 lines, CR LF", doorSys()},
      {"52 lines, LF alone", doorSys("\n")},
      {"52 lines, CR alone", doorSys("\r")},
      {"31 lines of the oldest layout", doorSys("\r\n", 31)},
      {"29 lines, the last without a line end",
       [] {
         std::string t = doorSys("\r\n", 29);
         return t.substr(0, t.size() - 2);
       }()},
      {"Ctrl-Z after line 29", doorSys("\r\n", 29) + "\x1a" + "junk\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    fake.files[kPath] = c.text;
    EXPECT_EQ(fieldsOf(read(fake)), fieldsOf(full));
  }
}

TEST(DropFileTest, ReadsOnlyTheFirst29Lines) {
  FakePlatform fake;
  fake.files[kPath] = numberedLines(40);
  fake.fail("file.read", fail::kDeviceIoError, 30);
  DropInfo drop = read(fake);
  EXPECT_EQ(drop.uploads, "L28");
  EXPECT_EQ(drop.downloads, "L29");
  EXPECT_EQ(drop.port, "L1");
  EXPECT_EQ(drop.lockedRate, "L5");
  EXPECT_EQ(drop.graphicsMode, "L20");
}

TEST(DropFileTest, TakesTheCallersTimeLeftFromLine19AsItStands) {
  expectLineAsItStands(&DropInfo::minutesLeft, 40, 18, "L19");
}

TEST(DropFileTest, AShortFileIsReadToItsEndWithoutFailure) {
  using Fields = std::vector<std::string>;
  const Fields twelve{"L1",  "L2", "L3", "L4", "L5", "L10",
                      "L11", "",   "",   "",   ""};
  const Fields empty(11);
  struct Case {
    const char* name;
    std::string text;
    Fields fields;
  };
  const Case cases[] = {
      {"12 lines", numberedLines(12), twelve},
      {"12 lines, then a closing Ctrl-Z", numberedLines(12) + "\x1a\r\n",
       twelve},
      {"empty", "", empty},
      {"Ctrl-Z only", "\x1a", empty},
      {"blank lines",
       "\r\n\r\n  \r\n",
       {"", "", "  ", "", "", "", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    fake.files[kPath] = c.text;
    // A read past the end would fail here.
    fake.fail("file.read", fail::kDeviceIoError, 13);
    EXPECT_EQ(fieldsOf(read(fake)), c.fields);
    EXPECT_EQ(fake.eventsNamed("file.close").size(), 1u);
  }
}

TEST(DropFileTest, StoresAGraphicsModeOf7EAsGR) {
  struct Case {
    const char* line20;
    const char* mode;
  };
  const Case cases[] = {{"7E", "GR"},   {"GR", "GR"}, {"NG", "NG"},
                        {"gr", "gr"},   {"7e", "7e"}, {" 7E", " 7E"},
                        {"7E ", "7E "}, {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line20);
    std::string text;
    for (int n = 1; n <= 29; ++n)
      text += (n == 20 ? std::string(c.line20) : "x") + "\r\n";
    FakePlatform fake;
    fake.files[kPath] = text;
    EXPECT_EQ(read(fake).graphicsMode, c.mode);
  }
}

TEST(DropFileTest, RaisesTheCodeOfAFailingOpenOrRead) {
  struct Case {
    const char* name;
    bool present;
    const char* op;
    int code;
  };
  const Case cases[] = {
      {"missing file", false, nullptr, fail::kFileNotFound},
      {"missing folder", true, "files.openRead", fail::kPathNotFound},
      {"bad drive", true, "files.openRead", fail::kBadFileName},
      {"read error", true, "file.read", fail::kDeviceIoError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    if (c.present) fake.files[kPath] = doorSys();
    if (c.op) fake.fail(c.op, c.code);
    try {
      read(fake);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure, (Failure{c.code}));
    }
  }
}

TEST(ScreenCallerTest, ComparesTheLevelWithTheFirstListThenTheSecond) {
  const LevelList full1{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const LevelList full2{11, 12, 13, 14, 15, 16, 17, 18, 19, 21};
  struct Case {
    const char* level;
    LevelList first;
    LevelList second;
    ScreenResult result;
  };
  const Case cases[] = {
      {"20", {20}, {}, ScreenResult::kEndRun},
      {" 20", {10, 20}, {}, ScreenResult::kEndRun},
      {"020", {10, 20}, {}, ScreenResult::kEndRun},
      {"20.0", {20}, {}, ScreenResult::kEndRun},
      {"-5", {-5}, {}, ScreenResult::kEndRun},
      {"20", {20}, {20}, ScreenResult::kEndRun},
      {"10", full1, {}, ScreenResult::kEndRun},
      {"30", {10, 20}, {30}, ScreenResult::kRecordOnly},
      {"30", full1, {40, 30}, ScreenResult::kRecordOnly},
      {"21", full1, full2, ScreenResult::kRecordOnly},
      {"30", full1, full2, ScreenResult::kRecordAndShow},
      {"20.5", {20}, full2, ScreenResult::kRecordAndShow},
      {"", {10}, full2, ScreenResult::kEndRun},
      {"0", {10}, full2, ScreenResult::kEndRun},
      {"abc", full1, {30}, ScreenResult::kRecordOnly},
      {"0", full1, full2, ScreenResult::kRecordAndShow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("level '") + c.level + "'");
    DropInfo drop;
    drop.securityLevel = c.level;
    EXPECT_EQ(screenCaller(drop, c.first, c.second), c.result);
  }
}

TEST(ScreenCallerTest, ALevelTooLargeRaisesOverflow) {
  DropInfo drop;
  drop.securityLevel = "1E39";
  try {
    screenCaller(drop, {10}, {20});
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure, (Failure{fail::kOverflow}));
  }
}

}  // namespace
}  // namespace callroll

namespace callroll {
namespace {

TEST(DropFileTest, Line21IsTheCallersPageLengthAsItStands) {
  expectLineAsItStands(&DropInfo::screenRows, 21, 20, "L21");
}

}  // namespace
}  // namespace callroll
