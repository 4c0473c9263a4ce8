// Whole runs that meet a failure, seen from outside as the other whole-run
// tests see them: the error log's records, the boxes on the local screen,
// and the level lists and port files that end a run early.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "run/acceptance_support.h"
#include "support/case_name.h"

namespace callroll {
namespace {

struct LogCase {
  const char* name;
  friend void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }
  const char* op;
  int code;
  int from;
  int times;
  const char* log;
  bool ansiIsNew;
  bool plainIsNew;
};

class ErrorLogTest : public AcceptanceTest,
                     public ::testing::WithParamInterface<LogCase> {};

// A previous run left both bulletins; this run's remote colour caller meets
// one failure.
TEST_P(ErrorLogTest, AppendsTheRecordAndEndsWithoutAFarewell) {
  const LogCase& c = GetParam();
  const std::string oldAnsi = previousBulletin({});
  fake.files[kAnsi] = oldAnsi;
  fake.files[kPlain] = "old plain\r\n";
  fake.files[kLog] = "Error  53 at line # 910 \r\n";
  fake.files["DOOR.SYS"] = dropFile(kRemote);
  fake.fail(c.op, c.code, c.from, c.times);
  run();
  EXPECT_EQ(fake.files[kLog],
            std::string("Error  53 at line # 910 \r\n") + c.log);
  EXPECT_EQ(fake.files[kAnsi],
            c.ansiIsNew ? ansiBulletin(1, "0;31", kJohnBody) : oldAnsi);
  EXPECT_EQ(fake.files[kPlain],
            c.plainIsNew ? plainBulletin(1, {kJohnBody}) : "old plain\r\n");
  const std::string line = fake.lineBytes();
  EXPECT_TRUE(line.size() < 5 || line.substr(line.size() - 5) != kFarewell);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ErrorLogTest,
    ::testing::Values(
        LogCase{"PlainBulletinCannotBeWritten", "files.openWrite:LAST.ASC",
                fail::kPathNotFound, 1, -1,
                "Error  76 at line # 500 \r\n"
                "(Possibly in use on other Node ?)\r\n",
                true, false},
        // The old bulletin stays whole: it is replaced only once the new
        // one is written to its end.
        LogCase{"AnsiBulletinWriteFails", "file.write:LAST.ANS",
                fail::kDiskFull, 1, -1,
                "Error  61 at line # 500 \r\n"
                "(Possibly in use on other Node ?)\r\n",
                false, false},
        // Pass Plain has written its file when it closes the line again.
        LogCase{"ClosingTheLineBetweenPassesFails", "line.close",
                fail::kDeviceIoError, 1, 1, "Error  57 at line # 600 \r\n",
                true, true},
        LogCase{"ReopeningTheLineFails", "line.open", fail::kDeviceUnavailable,
                2, -1, "Error  68 at line # 700 \r\n(Could not open Modem)\r\n",
                true, true}),
    CaseName());

const std::string kConfigurationBox =
    std::string(41, '-') + "\r\nSomething is WRONG with  CALLROLL.CFG.   \r\n" +
    "It is either missing from the Directory  \r\n" +
    "Or it is not configured correctly .......\r\n" + std::string(41, '-') +
    "\r\n";

struct ConfigCase {
  const char* name;
  friend void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }
  std::map<int, std::string> lines;
  int count;
};

class ConfigurationBoxTest : public AcceptanceTest,
                             public ::testing::WithParamInterface<ConfigCase> {
};

TEST_P(ConfigurationBoxTest, ShowsTheBoxAndTouchesNothingElse) {
  fake.files["callroll.cfg"] =
      configuration(GetParam().lines, GetParam().count);
  fake.files[kAnsi] = "old ansi";
  run();
  EXPECT_EQ(fake.eventsNamed("console.clear").size(), 1u);
  EXPECT_EQ(firstConsoleEvent(), "console.clear");
  EXPECT_EQ(fake.consoleBytes(), kConfigurationBox);
  EXPECT_EQ(fake.files[kAnsi], "old ansi");
  EXPECT_FALSE(fake.files.count(kPlain) || fake.files.count(kLog));
  EXPECT_FALSE(touched("line.") || touched("ports.") ||
               touched("files.openRead:DOOR.SYS"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ConfigurationBoxTest,
    ::testing::Values(ConfigCase{"FifteenLines", {}, 15},
                      ConfigCase{"AccentIndex31", {{12, "31"}}, 16},
                      ConfigCase{"BoardTypeIndex17", {{15, "17"}}, 16},
                      ConfigCase{"RowStoreBeyond32767", {{6, "32765"}}, 16},
                      ConfigCase{"NumberTooLarge", {{9, "1E39"}}, 16}),
    CaseName());

TEST_F(AcceptanceTest, LevelListWithATooLargeNumberEndsThereAndTheRunGoesOn) {
  // The first list keeps 5 only; a caller of level 7 is recorded.
  fake.files["callroll.cfg"] = configuration({{5, "5 1E39 7"}});
  fake.files["DOOR.SYS"] = dropFile({{15, "7"}});
  run();
  EXPECT_EQ(fake.files[kAnsi], ansiBulletin(1, "1;35", kJohnBody));
}

TEST_F(AcceptanceTest, EmptyDropFilePathShowsTheBoxWithNothingAfterFind) {
  fake.files["callroll.cfg"] = configuration({{2, ""}});
  run();
  EXPECT_EQ(fake.eventsNamed("console.clear").size(), 1u);
  EXPECT_EQ(firstConsoleEvent(), "console.clear");
  EXPECT_EQ(fake.consoleBytes(),
            std::string(48, '-') + "\r\n CALLROLL reports it Cannot find \r\n" +
                std::string(48, '-') + "\r\n");
  EXPECT_FALSE(fake.files.count(kAnsi) || fake.files.count(kPlain));
}

TEST_F(AcceptanceTest, MissingPortFileShowsItsLineAfterAClearAndABeep) {
  fake.files["DOOR.SYS"] = dropFile({{1, "COM3:"}});
  run();
  EXPECT_EQ(lastEvents(3),
            (std::vector<std::string>{
                "console.clear", "console.beep",
                "console.write:ERROR!!_____ Com3.DEF  not defined properly or "
                "missing..\r\n"}));
  EXPECT_EQ(fake.files[kAnsi], ansiBulletin(1, "1;35", kJohnBody));
  EXPECT_EQ(fake.files[kPlain], "\r\n");
  EXPECT_FALSE(touched("line.") || touched("ports."));
  EXPECT_FALSE(fake.files.count(kLog));
}

TEST_F(AcceptanceTest, PortFileOnOneLineWithACommaOpensTheThirdPort) {
  fake.files["DOOR.SYS"] = dropFile({{1, "COM3:"}, {2, " 2400"}, {3, ""}});
  fake.files["Com3.Def"] = "1004,1006\r\n";
  fake.registers[1006] = {0x80, 0xB0};
  fake.registers[1004] = {0x01};
  run();
  // Status 128 at the first carrier test: lost. The screen is reset and
  // cleared and gets four empty lines; the farewell goes out on the open
  // line, and DTR stays raised.
  EXPECT_EQ(fake.eventsNamed("line.open"),
            std::vector<std::string>{"line.open:Com3:2400"});
  EXPECT_EQ(fake.lineBytes(), "\r" + kFarewell);
  EXPECT_EQ(fake.consoleBytes(), "\r\n\r\n\r\n\r\n");
  // The plain bulletin is caught up on the way out.
  EXPECT_NE(fake.files[kPlain].find("JOHN DOE"), std::string::npos);
  EXPECT_EQ(lastEvents(3),
            (std::vector<std::string>{"line.close", "ports.read:1004",
                                      "ports.write:1004=1"}));
}

TEST_F(AcceptanceTest, LevelZeroEndsTheRunWhenTheFirstListIsNotFull) {
  fake.files["DOOR.SYS"] = dropFile({{1, "COM2:"}, {15, ""}});
  run();
  EXPECT_FALSE(fake.files.count(kAnsi) || fake.files.count(kPlain));
  EXPECT_FALSE(touched("line.") || touched("ports.") || touched("console."));
}

}  // namespace
}  // namespace callroll
