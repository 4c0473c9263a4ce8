// The program's command line end to end: what --help, --version and a
// mistake print and leave behind, and which folder a run given -c takes its
// error log and port-address files from.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program/board_scenario_support.h"
#include "program/printing.h"

namespace callroll {
namespace {

class ProgramCommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override { copySampleBoard(scratch.path()); }
  fs::path folder() const { return scratch.path(); }
  fs::path console() const { return folder() / "console.out"; }
  Scratch scratch;
};

TEST_F(ProgramCommandLineTest,
       HelpPrintsTheUsageOnStandardOutputAndRecordsNoCaller) {
  std::vector<std::string> before = entries(folder());
  Printed printed = runPrinting(folder(), {"--help"}, console());
  ASSERT_TRUE(WIFEXITED(printed.status));
  EXPECT_EQ(WEXITSTATUS(printed.status), 0);
  EXPECT_TRUE(
      printed.out.starts_with("Usage: callroll [OPTIONS] [DROPFILE]\n"));
  EXPECT_EQ(printed.err, "");
  EXPECT_EQ(entries(folder()), before);
}

TEST_F(ProgramCommandLineTest, VersionPrintsTheVersionAndRecordsNoCaller) {
  std::vector<std::string> before = entries(folder());
  Printed printed = runPrinting(folder(), {"-V"}, console());
  ASSERT_TRUE(WIFEXITED(printed.status));
  EXPECT_EQ(WEXITSTATUS(printed.status), 0);
  EXPECT_EQ(printed.out, std::string("callroll ") + CALLROLL_VERSION + "\n");
  EXPECT_EQ(entries(folder()), before);
}

TEST_F(ProgramCommandLineTest,
       AMistypedOptionIsOneLineAndTheUsageOnStandardErrorWithStatusTwo) {
  std::vector<std::string> before = entries(folder());
  Printed usage = runPrinting(folder(), {"--help"}, console());
  Printed printed = runPrinting(folder(), {"--hepl"}, console());
  ASSERT_TRUE(WIFEXITED(printed.status));
  EXPECT_EQ(WEXITSTATUS(printed.status), 2);
  EXPECT_EQ(printed.out, "");
  EXPECT_EQ(printed.err, "callroll: unknown option '--hepl'\n" + usage.out);
  // No bulletin, no lock file, no local screen, no error log.
  EXPECT_EQ(entries(folder()), before);
}

TEST_F(ProgramCommandLineTest,
       ARunGivenAConfigurationElsewhereLogsItsErrorsInThatFolder) {
  fs::path door = folder() / "door";
  fs::create_directory(door);
  // Line 3 names a plain bulletin in a folder that does not exist: the
  // write of pass Plain is logged.
  writeWholeFile(door / "callroll.cfg",
                 sampleConfiguration({{3, "missing/LASTCALL.ASC"}, {13, "N"}}));
  // A list there already, so that no recovery makes both bulletins anew.
  writeWholeFile(door / "LASTCALL.ANS",
                 bulletinListing(BulletinPass::kAnsi, {"EARLIER CALLER"}));
  Printed printed =
      runPrinting(folder(), {"-c", "door/callroll.cfg", "DOOR.SYS"}, console());
  ASSERT_TRUE(WIFEXITED(printed.status));
  EXPECT_EQ(
      readWholeFile(door / "Callroll.Err"),
      "Error  76 at line # 500 \r\n(Possibly in use on other Node ?)\r\n");
  EXPECT_FALSE(fs::exists(folder() / "Callroll.Err"));
  // The ANSI bulletin of line 4 is the one in the configuration's folder.
  Shape ansi =
      shapeOf(readWholeFile(door / "LASTCALL.ANS"), BulletinPass::kAnsi);
  ASSERT_TRUE(ansi.complete) << ansi.fault;
  EXPECT_EQ(ansi.names(),
            (std::vector<std::string>{"SAMPLE SYSOP", "EARLIER CALLER"}));
}

TEST_F(ProgramCommandLineTest,
       ARunGivenAConfigurationElsewhereReadsComThreeDefThere) {
  fs::path door = folder() / "door";
  fs::create_directory(door);
  writeWholeFile(door / "callroll.cfg", sampleConfiguration({{13, "N"}}));
  writeWholeFile(folder() / "DOOR.SYS", sampleDropFile({{1, "COM3:"}}));
  // Only in the folder the door was started in: not the configuration's.
  writeWholeFile(folder() / "Com3.Def", "1004,1006\r\n");
  Printed missing =
      runPrinting(folder(), {"-c", "door/callroll.cfg", "DOOR.SYS"}, console());
  ASSERT_TRUE(WIFEXITED(missing.status));
  EXPECT_NE(readWholeFile(console()).find(
                "ERROR!!_____ Com3.DEF  not defined properly "
                "or missing.."),
            std::string::npos);

  fs::remove(console());
  fs::rename(folder() / "Com3.Def", door / "Com3.Def");
  Printed found = runPrinting(
      folder(), {"-c", "door/callroll.cfg", "--stdio", "DOOR.SYS"}, console());
  ASSERT_TRUE(WIFEXITED(found.status));
  EXPECT_EQ(readWholeFile(console()).find("Com3.DEF"), std::string::npos);
  // The line opened on standard input and output: its carrier test's CR,
  // the second pass's, and the farewell.
  EXPECT_EQ(found.out, "\r\r" + std::string(kFarewell));
  EXPECT_FALSE(fs::exists(door / "Callroll.Err"));
}

TEST_F(ProgramCommandLineTest,
       CheckNamesTheCallerAndBulletinsOfAGoodBoardAndChangesNoFile) {
  std::vector<std::string> before = entries(folder());
  std::string config = readWholeFile(folder() / "callroll.cfg");
  Printed printed = runPrinting(folder(), {"--check"}, console());
  ASSERT_TRUE(WIFEXITED(printed.status));
  EXPECT_EQ(WEXITSTATUS(printed.status), 0) << printed.out;
  const std::string board = fs::canonical(folder()).string();
  for (const std::string& line :
       {"  ANSI bulletin:          " + board + "/LASTCALL.ANS\n",
        "  plain bulletin:         " + board + "/LASTCALL.ASC\n",
        std::string("  name:                   \"SAMPLE SYSOP\"\n"),
        std::string("Line: local (line 1 says COM0:)")})
    EXPECT_NE(printed.out.find(line), std::string::npos) << line << "\n"
                                                         << printed.out;
  EXPECT_EQ(printed.err, "");
  // No bulletin, no lock file, no local screen, no error log.
  EXPECT_EQ(entries(folder()), before);
  EXPECT_EQ(readWholeFile(folder() / "callroll.cfg"), config);
}

TEST_F(ProgramCommandLineTest, CheckOfAMistypedConfigurationExitsOneNamingIt) {
  std::vector<std::string> before = entries(folder());
  Printed printed =
      runPrinting(folder(), {"--check", "-c", "calroll.cfg"}, console());
  ASSERT_TRUE(WIFEXITED(printed.status));
  EXPECT_EQ(WEXITSTATUS(printed.status), 1);
  const std::string path = fs::canonical(folder()).string() + "/calroll.cfg";
  EXPECT_NE(printed.out.find("the configuration file " + path +
                             " is not there: a run shows the configuration "
                             "box and ends\n"),
            std::string::npos)
      << printed.out;
  EXPECT_EQ(entries(folder()), before);
}

TEST_F(ProgramCommandLineTest,
       ABoxOnTheLocalScreenIsAlsoOnStandardErrorWhenThatIsALogApart) {
  Printed printed = runPrinting(folder(), {"-c", "calroll.cfg"}, console());
  ASSERT_TRUE(WIFEXITED(printed.status));
  const std::string dashes(41, '-');
  EXPECT_EQ(printed.err, dashes +
                             "\nSomething is WRONG with  CALLROLL.CFG.\n"
                             "It is either missing from the Directory\n"
                             "Or it is not configured correctly .......\n" +
                             dashes + "\n");
  EXPECT_NE(readWholeFile(console()).find("Something is WRONG"),
            std::string::npos);
}

}  // namespace
}  // namespace callroll
