#include "run/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/fake/platform.h"
#include "support/board_files.h"
#include "support/case_name.h"

namespace callroll {
namespace {

class RunTest : public ::testing::Test {
 protected:
  RunTest() {
    fake.files["callroll.cfg"] = boardConfiguration();
    fake.files["DOOR.SYS"] = dropFile();
    fake.time = ClockTime{1, 5, 9, 5};
  }

  void remoteCaller(std::string graphics = "GR") {
    fake.files["DOOR.SYS"] = dropFile({{1, "COM2:"}, {20, graphics}});
    fake.registers[766] = {0xB0};
    fake.registers[764] = {0x0A};
  }

  void run() { callroll::Run(fake.platform()).execute(); }

  // A local run before the one under test, so that both bulletins hold a
  // list; the plain one is then marked to show whether it is rewritten.
  void previousRun() {
    std::string config = fake.files["callroll.cfg"];
    std::string drop = fake.files["DOOR.SYS"];
    fake.files["callroll.cfg"] = boardConfiguration({{13, "N"}});
    fake.files["DOOR.SYS"] = dropFile();
    run();
    fake.files["callroll.cfg"] = config;
    fake.files["DOOR.SYS"] = drop;
    fake.files[kPlain] = "old plain";
    fake.events.clear();
  }

  bool touched(const std::string& prefix) const {
    for (const auto& e : fake.events)
      if (e.rfind(prefix, 0) == 0) return true;
    return false;
  }

  FakePlatform fake;
};

TEST_F(RunTest, MissingConfigurationShowsTheBoxAndTouchesNothingElse) {
  fake.files.erase("callroll.cfg");
  fake.files[kAnsi] = "old ansi";
  run();
  std::string dashes(41, '-');
  EXPECT_EQ(fake.consoleBytes(),
            dashes +
                "\r\nSomething is WRONG with  CALLROLL.CFG.   \r\n"
                "It is either missing from the Directory  \r\n"
                "Or it is not configured correctly .......\r\n" +
                dashes + "\r\n");
  EXPECT_EQ(fake.events.front(), "console.clear");
  EXPECT_EQ(fake.files[kAnsi], "old ansi");
  EXPECT_FALSE(fake.files.count(kPlain));
  EXPECT_FALSE(fake.files.count("Callroll.Err"));
  EXPECT_FALSE(touched("line.") || touched("ports."));
}

TEST_F(RunTest, ScreeningMakesTheRunQuietExceptForACallerRecordedAndShown) {
  struct Case {
    const char* level;
    bool quiet;
  };
  // The first list holds 10, the second 99.
  for (const Case& c :
       {Case{"100", false}, Case{"10", true}, Case{"99", true}}) {
    SCOPED_TRACE(c.level);
    fake.files["DOOR.SYS"] = dropFile({{15, c.level}});
    callroll::Run run(fake.platform());
    run.execute();
    EXPECT_EQ(run.quietRun(), c.quiet);
  }
}

TEST_F(RunTest, AnItemThatCannotBeReadEndsItsLevelListAndTheRunGoesOn) {
  // The first list ends at 1E39 and holds 5 alone.
  fake.files["callroll.cfg"] = boardConfiguration({{5, "5 1E39 7"}});
  fake.files["DOOR.SYS"] = dropFile({{15, "7"}});
  run();
  EXPECT_NE(fake.files[kAnsi].find("JOHN DOE"), std::string::npos);
  fake.files.erase(kAnsi);
  fake.files["DOOR.SYS"] = dropFile({{15, "5"}});
  run();
  EXPECT_FALSE(fake.files.count(kAnsi));
  EXPECT_FALSE(fake.files.count("Callroll.Err"));
}

TEST_F(RunTest, MissingDropFileShowsItsPathAndLeavesTheBulletins) {
  fake.files.erase("DOOR.SYS");
  fake.files[kAnsi] = "old ansi";
  fake.files[kPlain] = "old plain";
  run();
  std::string dashes(48, '-');
  EXPECT_EQ(fake.consoleBytes(),
            dashes + "\r\n CALLROLL reports it Cannot find DOOR.SYS\r\n" +
                dashes + "\r\n");
  EXPECT_EQ(fake.files[kAnsi], "old ansi");
  EXPECT_EQ(fake.files[kPlain], "old plain");
  EXPECT_FALSE(touched("line.") || touched("ports."));
}

TEST_F(RunTest, CallerOnTheFirstListIsNotRecordedAndNothingHappens) {
  fake.files["DOOR.SYS"] = dropFile({{1, "COM2:"}, {15, "10"}});
  run();
  EXPECT_FALSE(fake.files.count(kAnsi));
  EXPECT_FALSE(fake.files.count(kPlain));
  EXPECT_FALSE(touched("line.") || touched("ports.") || touched("console."));
}

TEST_F(RunTest, LocalLogOnWritesBothBulletinsAndNeverTouchesTheLine) {
  fake.files["callroll.cfg"] = boardConfiguration({{13, "N"}});
  run();
  EXPECT_NE(fake.files[kAnsi].find("JOHN DOE"), std::string::npos);
  EXPECT_NE(fake.files[kPlain].find("JOHN DOE"), std::string::npos);
  EXPECT_FALSE(touched("line.") || touched("ports."));
}

TEST_F(RunTest, RemoteCallerWithoutShowingGetsOneCrPerPassThenTheFarewell) {
  fake.files["callroll.cfg"] = boardConfiguration({{13, "N"}});
  remoteCaller();
  run();
  EXPECT_EQ(fake.eventsNamed("line.open"),
            std::vector<std::string>(2, "line.open:COM2:2400,N,8,1,CS,DS,CD"));
  EXPECT_EQ(fake.lineBytes(), std::string("\r\r") + " \r\n\r\r");
  // DTR is raised after the line is closed, keeping the other bits.
  ASSERT_GE(fake.events.size(), 3u);
  std::vector<std::string> last(fake.events.end() - 3, fake.events.end());
  EXPECT_EQ(last, (std::vector<std::string>{"line.close", "ports.read:764",
                                            "ports.write:764=11"}));
}

TEST_F(RunTest, CallerOnTheSecondListIsRecordedQuietly) {
  remoteCaller();
  fake.files["DOOR.SYS"] = dropFile({{1, "COM2:"}, {15, "99"}});
  run();
  EXPECT_NE(fake.files[kAnsi].find("JOHN DOE"), std::string::npos);
  EXPECT_NE(fake.files[kPlain].find("JOHN DOE"), std::string::npos);
  EXPECT_FALSE(touched("line.") || touched("ports."));
}

TEST_F(RunTest, StopInTheAnsiPassCatchesThePlainBulletinUpAndSendsTheFarewell) {
  // Thirty opening line breaks make the bulletin long enough for a prompt.
  fake.files["callroll.cfg"] = boardConfiguration({{11, "30"}});
  remoteCaller();
  previousRun();
  fake.lineInput = {'s'};
  run();
  EXPECT_NE(fake.files[kPlain].find("JOHN DOE"), std::string::npos);
  EXPECT_NE(fake.files[kAnsi].find("JOHN DOE"), std::string::npos);
  std::string line = fake.lineBytes();
  EXPECT_EQ(line.substr(line.size() - 5), " \r\n\r\r");
  EXPECT_EQ(fake.eventsNamed("line.open").size(), 1u);
  EXPECT_EQ(fake.events.back(), "ports.write:764=11");
}

TEST_F(RunTest, CarrierLostAfterTheFirstPassClearsTheScreenAndEnds) {
  remoteCaller();
  previousRun();
  fake.registers[766] = {0x30};
  run();
  EXPECT_NE(fake.files[kPlain].find("JOHN DOE"), std::string::npos);
  EXPECT_EQ(fake.lineBytes(), std::string("\r") + " \r\n\r\r");
  EXPECT_EQ(fake.events.back(), "ports.write:764=11");
}

TEST_F(RunTest, PortFileWithOneNumberShowsItsBoxAndRaisesDtrThere) {
  fake.files["DOOR.SYS"] = dropFile({{1, "COM3:"}});
  fake.files["Com3.Def"] = "1020\r\n";
  fake.registers[1020] = {0x02};
  previousRun();
  run();
  EXPECT_NE(fake.files[kAnsi].find("These are the last 2 Callers"),
            std::string::npos);
  EXPECT_EQ(fake.files[kPlain], "old plain");
  std::string console = fake.consoleBytes();
  EXPECT_EQ(console.substr(console.rfind("ERROR")),
            "ERROR!!_____ Com3.DEF  not defined properly or missing..\r\n");
  EXPECT_FALSE(touched("line."));
  EXPECT_FALSE(fake.files.count("Callroll.Err"));
  EXPECT_EQ(fake.events.back(), "ports.write:1020=3");
}

struct LoggedFailure {
  const char* name;
  friend void PrintTo(const LoggedFailure& c, std::ostream* os) {
    *os << c.name;
  }
  std::map<int, std::string> config;
  const char* op;
  int code;
  int from;
  const char* log;
};

class RunLogTest : public RunTest,
                   public ::testing::WithParamInterface<LoggedFailure> {};

TEST_P(RunLogTest, AppendsTheRecordAndEndsWithoutAFarewell) {
  const LoggedFailure& c = GetParam();
  std::map<int, std::string> config = {{11, "30"}};
  config.insert(c.config.begin(), c.config.end());
  fake.files["callroll.cfg"] = boardConfiguration(config);
  remoteCaller();
  previousRun();
  fake.fail(c.op, c.code, c.from);
  fake.lineInput = {'\r', '\r', '\r'};
  run();
  EXPECT_EQ(fake.files["Callroll.Err"], c.log);
  std::string line = fake.lineBytes();
  EXPECT_EQ(line.find(" \r\n\r\r"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RunLogTest,
    ::testing::Values(
        LoggedFailure{"PlainBulletinFolderMissing",
                      {},
                      "files.openWrite:LAST.ASC",
                      fail::kPathNotFound,
                      1,
                      "Error  76 at line # 500 \r\n"
                      "(Possibly in use on other Node ?)\r\n"},
        LoggedFailure{"PortCannotBeOpened",
                      {},
                      "line.open",
                      fail::kDeviceUnavailable,
                      1,
                      "Error  68 at line # 700 \r\n(Could not open Modem)\r\n"},
        LoggedFailure{"ShowingFails",
                      {},
                      "channel.write",
                      fail::kDeviceFault,
                      3,
                      "Error  25 at line # 910 \r\n"},
        LoggedFailure{"CarrierTestFails",
                      {},
                      "line.write",
                      fail::kDeviceIoError,
                      1,
                      "Error  57 at line # 800 \r\n"},
        // The third clear of the local screen: finishShowing after the
        // showing of pass Ansi, or, with nothing shown, the building of
        // pass Plain.
        LoggedFailure{"FinishShowingFails",
                      {},
                      "console.clear",
                      fail::kDeviceFault,
                      3,
                      "Error  25 at line # 500 \r\n"
                      "(Possibly in use on other Node ?)\r\n"},
        LoggedFailure{"PlainPassBuildingFails",
                      {{13, "N"}},
                      "console.clear",
                      fail::kDeviceFault,
                      3,
                      "Error  25 at line # 400 \r\n"}),
    CaseName());

TEST_F(RunTest, ClockFailureInTheCallerPhaseShowsTheDropFileBox) {
  fake.fail("clock.now", fail::kDeviceUnavailable);
  fake.files[kAnsi] = "old ansi";
  run();
  EXPECT_NE(
      fake.consoleBytes().find(" CALLROLL reports it Cannot find DOOR.SYS"),
      std::string::npos);
  EXPECT_EQ(fake.files[kAnsi], "old ansi");
  EXPECT_FALSE(fake.files.count("Callroll.Err"));
}

TEST_F(RunTest, MemoryRunningOutReadingTheConfigurationShowsItsBox) {
  fake.fail("file.read:callroll.cfg", FakePlatform::kOutOfMemory, 2);
  fake.files[kAnsi] = "old ansi";
  run();
  EXPECT_NE(fake.consoleBytes().find("Something is WRONG with  CALLROLL.CFG."),
            std::string::npos);
  EXPECT_EQ(fake.files[kAnsi], "old ansi");
  EXPECT_FALSE(fake.files.count("Callroll.Err"));
}

TEST_F(RunTest, PreviousBulletinWithoutASeparatorIsRecoveredAndTheRunGoesOn) {
  fake.files["callroll.cfg"] = boardConfiguration({{13, "N"}});
  fake.files[kAnsi] = "old ansi\r\n";
  run();
  // Both were recreated, then both passes wrote the new caller alone.
  EXPECT_NE(fake.files[kAnsi].find("These are the last 1 Callers"),
            std::string::npos);
  EXPECT_NE(fake.files[kPlain].find("JOHN DOE"), std::string::npos);
  EXPECT_EQ(fake.eventsNamed("files.openWrite").size(), 4u);
  EXPECT_FALSE(fake.files.count("Callroll.Err"));
}

TEST_F(RunTest, FailingErrorLogEndsTheRunQuietly) {
  fake.fail("files.openWrite:LAST.ANS", fail::kDiskFull);
  fake.fail("files.openAppend", fail::kDiskFull);
  run();
  EXPECT_FALSE(fake.files.count("Callroll.Err"));
  EXPECT_FALSE(fake.files.count(kPlain));
}

TEST_F(RunTest, TwoFailuresInTwoRunsAddTwoRecordsOldestFirst) {
  previousRun();
  fake.fail("files.openWrite:LAST.ANS", fail::kPermissionDenied);
  run();
  fake.fail("files.openWrite:LAST.ANS", fail::kDiskFull);
  run();
  EXPECT_EQ(
      fake.files["Callroll.Err"],
      "Error  70 at line # 500 \r\n(Possibly in use on other Node ?)\r\n"
      "Error  61 at line # 500 \r\n(Possibly in use on other Node ?)\r\n");
}

TEST_F(RunTest, NoPreviousBulletinStartsTheListOver) {
  run();
  EXPECT_NE(fake.files[kAnsi].find("\x1b[1;35m"), std::string::npos);
  EXPECT_NE(fake.files[kAnsi].find("These are the last 1 Callers"),
            std::string::npos);
  // A second run carries the first caller and moves the colour on.
  run();
  EXPECT_NE(fake.files[kAnsi].find("These are the last 2 Callers"),
            std::string::npos);
  EXPECT_NE(fake.files[kAnsi].find("\x1b[1;36m"), std::string::npos);
}

TEST_F(RunTest, ClearFailingWhilePassAnsiIsBuiltIsMetByTheRecovery) {
  fake.files["callroll.cfg"] = boardConfiguration({{13, "N"}});
  previousRun();
  // The second clear is the one of pass Ansi (the first is the arrival's).
  fake.fail("console.clear", fail::kDeviceFault, 2, 1);
  run();
  EXPECT_FALSE(fake.files.count("Callroll.Err"));
  EXPECT_NE(fake.files[kAnsi].find("JOHN DOE"), std::string::npos);
  EXPECT_NE(fake.files[kPlain].find("JOHN DOE"), std::string::npos);
  // The recovery's two files, then the two passes.
  EXPECT_EQ(fake.eventsNamed("files.openWrite"),
            (std::vector<std::string>{
                "files.openWrite:LAST.ANS", "files.openWrite:LAST.ASC",
                "files.openWrite:LAST.ANS", "files.openWrite:LAST.ASC"}));
}

TEST_F(RunTest, EachPassClearsTheLocalScreenBeforeItOpensItsFile) {
  fake.files["callroll.cfg"] = boardConfiguration({{13, "N"}});
  previousRun();
  run();
  for (const char* path : {kAnsi, kPlain}) {
    auto open = std::find(fake.events.begin(), fake.events.end(),
                          std::string("files.openWrite:") + path);
    ASSERT_NE(open, fake.events.end()) << path;
    EXPECT_EQ(*(open - 1), "console.clear") << path;
  }
}

TEST_F(RunTest, RecurringFailureInTheAnsiPassCannotLoopTheRecovery) {
  fake.files[kAnsi] = "old ansi";
  fake.fail("console.clear", fail::kDeviceFault, 2);
  run();
  EXPECT_EQ(fake.files[kAnsi], "\r\n");
  EXPECT_EQ(fake.files[kPlain], "\r\n");
}

struct ComspecCase {
  const char* name;
  friend void PrintTo(const ComspecCase& c, std::ostream* os) { *os << c.name; }
  std::vector<std::string> environment;
  std::vector<std::string> commands;
};

class ComspecTest : public RunTest,
                    public ::testing::WithParamInterface<ComspecCase> {};

TEST_P(ComspecTest, RunsTheInterpreterOfTheFirstMatchingEntryOnce) {
  fake.environment = GetParam().environment;
  run();
  EXPECT_EQ(fake.eventsNamed("env.run"), GetParam().commands);
}

std::vector<std::string> padded(int before, std::string entry) {
  std::vector<std::string> env(before, "PATH=/bin");
  env.push_back(std::move(entry));
  return env;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ComspecTest,
    ::testing::Values(
        ComspecCase{"None", {"PATH=/bin"}, {}},
        ComspecCase{"First",
                    {"COMSPEC=C:\\COMMAND.COM", "COMSPEC=other"},
                    {"env.run:C:\\COMMAND.COM /c"}},
        ComspecCase{
            "NameThatBeginsWithComspec", {"COMSPECX=abc"}, {"env.run:=abc /c"}},
        ComspecCase{
            "FiftiethEntry", padded(49, "COMSPEC=sh"), {"env.run:sh /c"}},
        ComspecCase{"FiftyFirstEntry", padded(50, "COMSPEC=sh"), {}}),
    CaseName());

TEST_F(RunTest, FailingInterpreterEndsTheRunBeforeAnythingElse) {
  fake.environment = {"COMSPEC=sh"};
  fake.fail("env.run", fail::kDeviceUnavailable);
  run();
  EXPECT_EQ(fake.events, std::vector<std::string>{});
}

}  // namespace
}  // namespace callroll
