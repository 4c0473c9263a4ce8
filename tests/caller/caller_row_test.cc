#include "caller/caller_row.h"

#include <gtest/gtest.h>

#include "platform/fake/platform.h"

namespace callroll {
namespace {

// In field order: port, rate, data bits, node, locked rate, name, place,
// level, graphics, uploads, downloads, time left.
DropInfo someCaller() {
  return {"COM1:",   "2400", "", "1", "",   "Jane Doe",
          "Utrecht", "100",  "", "7", "12", ""};
}

CallerRow build(const DropInfo& drop, float extra1 = 1, float extra2 = 0,
                ClockTime now = {1, 5, 9, 5}) {
  return buildCallerRow(drop, extra1, extra2, now);
}

TEST(CallerRowTest, FillsOrCutsTheNameAndLocationWithoutTrimming) {
  struct Case {
    std::string name;
    std::string from;
    std::string nameCell;
    std::string fromCell;
  };
  const Case cases[] = {
      {"Jane Doe", "Utrecht", "Jane Doe                ",
       "Utrecht            "},
      {"", "", std::string(24, ' '), std::string(19, ' ')},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz",
       "ABCDEFGHIJKLMNOPQRSTUVWX", "abcdefghijklmnopqrs"},
      {"  jANE  doe ", " Here ", "  jANE  doe             ",
       " Here              "},
      {"\x80\xc9\xfe", "\xb3", "\x80\xc9\xfe" + std::string(21, ' '),
       "\xb3" + std::string(18, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DropInfo drop = someCaller();
    drop.userName = c.name;
    drop.callingFrom = c.from;
    CallerRow row = build(drop);
    EXPECT_EQ(row.nameCell, c.nameCell);
    EXPECT_EQ(row.fromCell, c.fromCell);
  }
}

TEST(CallerRowTest, ReplacesTheBytesThatCouldSteerATerminalByteForByte) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    bool unsafe = byte < 32 || byte == 127 || byte == 200 || byte == 255;
    std::string text = "a" + std::string(1, static_cast<char>(byte)) + "b";
    EXPECT_EQ(sanitizeCell(text), unsafe ? "a?b" : text);
  }
}

TEST(CallerRowTest, NoCallerChosenControlByteReachesACell) {
  using namespace std::string_literals;
  const std::string hostile = "\x1b[2J\x1b[31m\xc8\xff\x7f\x07\r\n\x1a\x00"s;
  DropInfo drop;
  drop.userName = hostile + "Mallory";
  drop.callingFrom = hostile;
  drop.connectRate = hostile;
  drop.node = hostile;
  drop.securityLevel = hostile;
  drop.uploads = hostile;
  drop.downloads = hostile;
  for (float extra1 : {0.0f, 1.0f, 3.0f, 4.0f, 5.0f}) {
    for (float extra2 : {0.0f, 2.0f, 3.0f, 4.0f}) {
      SCOPED_TRACE(std::to_string(extra1) + "/" + std::to_string(extra2));
      CallerRow row = build(drop, extra1, extra2);
      for (const std::string* cell :
           {&row.nameCell, &row.fromCell, &row.extra1Cell, &row.extra2Cell}) {
        for (char c : *cell) {
          unsigned char b = static_cast<unsigned char>(c);
          EXPECT_FALSE(b < 32 || b == 127 || b == 200 || b == 255)
              << "byte " << int(b) << " in '" << *cell << "'";
        }
      }
      EXPECT_EQ(row.nameCell, "?[2J?[31m????????Mallory");
      EXPECT_EQ(row.fromCell, "?[2J?[31m????????  ");
    }
  }
}

TEST(CallerRowTest, FormatsTheDate) {
  struct Case {
    int month;
    int day;
    const char* cell;
  };
  const Case cases[] = {
      {1, 5, " Jan. 5"},   {9, 1, "Sept. 1"},   {9, 15, "Sept.15"},
      {12, 31, " Dec.31"}, {10, 10, " Oct.10"}, {2, 9, " Feb. 9"},
      {3, 1, " Mar. 1"},   {4, 1, " Apr. 1"},   {5, 1, " May. 1"},
      {6, 1, " Jun. 1"},   {7, 1, " Jul. 1"},   {8, 1, " Aug. 1"},
      {11, 1, " Nov. 1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    EXPECT_EQ(formatDateCell(c.month, c.day), c.cell);
    EXPECT_EQ(build(someCaller(), 1, 0, {c.month, c.day, 0, 0}).dateCell,
              c.cell);
  }
}

TEST(CallerRowTest, FormatsTheTimeOnATwelveHourClock) {
  struct Case {
    int hour;
    int minute;
    const char* cell;
  };
  const Case cases[] = {
      {0, 0, "12:00a"},  {0, 5, "12:05a"},   {9, 0, " 9:00a"},
      {9, 5, " 9:05a"},  {10, 15, "10:15a"}, {11, 59, "11:59a"},
      {12, 0, "12:00p"}, {12, 30, "12:30p"}, {13, 7, " 1:07p"},
      {22, 0, "10:00p"}, {23, 59, "11:59p"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    EXPECT_EQ(formatTimeCell(c.hour, c.minute), c.cell);
    EXPECT_EQ(build(someCaller(), 1, 0, {1, 1, c.hour, c.minute}).timeCell,
              c.cell);
  }
}

TEST(CallerRowTest, FormsTheFirstExtraColumnBySelector) {
  struct Case {
    float selector;
    const char* rate;
    const char* uploads;
    const char* downloads;
    const char* header;
    const char* cell;
  };
  const Case cases[] = {
      // The formatted rate: selector 1 or below.
      {1, "0", "", "", "Baud", "  0  "},
      {1, "300", "", "", "Baud", " 300 "},
      {1, "2400", "", "", "Baud", " 2400"},
      {1, "9600", "", "", "Baud", " 9600"},
      {1, "14400", "", "", "Baud", " 14.4"},
      {1, "28800", "", "", "Baud", " 28.8"},
      {1, "38400", "", "", "Baud", " 38.4"},
      {1, "12399", "", "", "Baud", " 12.3"},
      {1, "", "", "", "Baud", "     "},
      {1, " 2400", "", "", "Baud", "  240"},  // as given, then cut to five
      {0, "2400", "", "", "Baud", " 2400"},
      {-1, "2400", "", "", "Baud", " 2400"},
      {0.5f, "300", "", "", "Baud", " 300 "},
      // Above 9600 and not five digits: shown from the value, in thousands.
      {1, "115200", "", "", "Baud", "115.2"},
      {1, "230400", "", "", "Baud", "230.4"},
      {1, "921600", "", "", "Baud", "921.6"},
      {1, " 14400", "", "", "Baud", " 14.4"},
      {1, "14400 ", "", "", "Baud", " 14.4"},
      {1, "14400.7", "", "", "Baud", " 14.4"},
      {1, "1.2E4", "", "", "Baud", " 12.0"},
      {1, "9700.5", "", "", "Baud", "  9.7"},
      {1, "1000000", "", "", "Baud", "1000k"},
      {1, "9999999", "", "", "Baud", "9999k"},
      {1, "10000000", "", "", "Baud", "*****"},
      // Locked.
      {2, "14400", "", "", "Baud", "Lockd"},
      {2, "", "", "", "Baud", "Lockd"},
      // Downloads and uploads.
      {3, "2400", "99", "12", "D/ls", "  12 "},
      {3, "2400", "99", "5", "D/ls", "  5  "},
      {3, "2400", "99", "1234", "D/ls", " 1234"},
      {3, "2400", "99", "12345", "D/ls", " 1234"},
      {3, "2400", "99", "", "D/ls", "     "},
      {4, "2400", "12", "99", "U/ls", "  12 "},
      {4, "2400", "123", "99", "U/ls", " 123 "},
      // Any other selector above 1: the rate as it stands.
      {5, "14400", "", "", "Baud", "14400"},
      {5, "115200", "", "", "Baud", "11520"},
      {5, "300", "", "", "Baud", " 300 "},
      {1.5f, "14400", "", "", "Baud", "14400"},
      {5, "", "", "", "Baud", "     "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.selector) + " rate '" + c.rate + "'");
    DropInfo drop = someCaller();
    drop.connectRate = c.rate;
    drop.uploads = c.uploads;
    drop.downloads = c.downloads;
    CallerRow row = build(drop, c.selector);
    EXPECT_EQ(row.extra1Header, c.header);
    EXPECT_EQ(row.extra1Cell, c.cell);
  }
}

TEST(CallerRowTest, FormsTheSecondExtraColumnBySelector) {
  struct Case {
    float selector;
    const char* value;  // the field the selector shows
    const char* header;
    const char* cell;
  };
  const Case cases[] = {
      {0, "1", "Node", "  1 "},    {1, "12", "Node", " 12 "},
      {0, "123", "Node", "123 "},  {0, "", "Node", "    "},
      {0, "1234", "Node", "1234"}, {0, "12345", "Node", "1234"},
      {0, "  7", "Node", "  7 "},  {0, "   ", "Node", "    "},
      {2.5f, "5", "Node", "  5 "}, {-3, "5", "Node", "  5 "},
      {2, "100", "Levl", "100 "},  {2, "20", "Levl", " 20 "},
      {3, "42", "U/ls", " 42 "},   {4, "42", "D/ls", " 42 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.selector) + " '" + c.value + "'");
    DropInfo drop = someCaller();
    std::string* field = &drop.node;
    if (c.selector == 2) field = &drop.securityLevel;
    if (c.selector == 3) field = &drop.uploads;
    if (c.selector == 4) field = &drop.downloads;
    *field = c.value;
    CallerRow row = build(drop, 1, c.selector);
    EXPECT_EQ(row.extra2Header, c.header);
    EXPECT_EQ(row.extra2Cell, c.cell);
  }
}

TEST(CallerRowTest, TheSecondColumnTakesUploadsAt3AndDownloadsAt4) {
  DropInfo drop = someCaller();
  drop.uploads = "1";
  drop.downloads = "22";
  EXPECT_EQ(build(drop, 3, 3).extra1Cell, "  22 ");
  EXPECT_EQ(build(drop, 3, 3).extra2Cell, "  1 ");
  EXPECT_EQ(build(drop, 4, 4).extra1Cell, "  1  ");
  EXPECT_EQ(build(drop, 4, 4).extra2Cell, " 22 ");
}

TEST(CallerRowTest, ARateTooLargeForSinglePrecisionRaisesOverflow) {
  DropInfo drop = someCaller();
  drop.connectRate = "1E39";
  try {
    build(drop, 1);
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure, (Failure{fail::kOverflow}));
  }
  // Shown as it stands, the rate is never read as a number.
  EXPECT_EQ(build(drop, 5).extra1Cell, "1E39 ");
}

TEST(ArrivalSignalTest, ClearsTheScreenThenSoundsCountPlusFivePairs) {
  struct Case {
    float count;
    int pairs;
  };
  const Case cases[] = {{0, 0}, {-1, 0},   {-0.5f, 0}, {1, 6},
                        {3, 8}, {1.5f, 7}, {0.5f, 6},  {0.0001f, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    FakePlatform fake;
    signalArrival(fake.platform().console, c.count);
    std::vector<std::string> expected{"console.clear"};
    for (int i = 0; i < c.pairs; ++i) {
      expected.push_back("console.tone:3000/0.5");
      expected.push_back("console.tone:3600/0.5");
    }
    EXPECT_EQ(fake.events, expected);
  }
}

TEST(ArrivalSignalTest, ACountTooLargeToCountDownStillEnds) {
  FakePlatform fake;
  signalArrival(fake.platform().console, 1e30f);
  EXPECT_EQ(fake.eventsNamed("console.tone").size(), 2u);
}

TEST(ArrivalSignalTest, RaisesAConsoleFailureAndStopsThere) {
  struct Case {
    const char* op;
    int from;
    size_t tones;
  };
  const Case cases[] = {
      {"console.clear", 1, 0}, {"console.tone", 1, 0}, {"console.tone", 4, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.from));
    FakePlatform fake;
    fake.fail(c.op, fail::kDeviceFault, c.from);
    try {
      signalArrival(fake.platform().console, 1);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure, (Failure{fail::kDeviceFault}));
    }
    EXPECT_EQ(fake.eventsNamed("console.tone").size(), c.tones);
  }
}

}  // namespace
}  // namespace callroll
