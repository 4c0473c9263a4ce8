// callroll --check on the in-memory fake: what it tells of a board, the
// problems it finds with the status they give, and that it changes nothing.
#include "run/check_board.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "base/status.h"
#include "platform/fake/platform.h"
#include "run/run.h"
#include "support/board_files.h"
#include "support/case_name.h"

namespace callroll {
namespace {

// A configuration of sixteen lines unless `count` says otherwise, with the numbered lines given in
// `lines` put in place of the usual ones. A smaller count makes a file that is too short, as the
// ShortConfiguration case below does with 15.
std::string configuration(const std::map<int, std::string>& lines = {},
                          int count = 16) {
  return boardConfiguration(lines, count);
}

class CheckBoardTest : public ::testing::Test {
 protected:
  // The order matters. A real run with one caller makes the bulletins, then the caller's file is
  // replaced, so that the caller being checked is not the one already listed. The events are
  // cleared last, because check() would otherwise fail on the writes of that run.
  CheckBoardTest() {
    fake.workingFolder = absolutePath("/board");
    fake.files["callroll.cfg"] = configuration();
    fake.files["DOOR.SYS"] = dropFile({{10, "EARLIER CALLER"}});
    // One run lists a caller, so that the check finds a list.
    callroll::Run(fake.platform()).execute();
    fake.files["DOOR.SYS"] = dropFile();
    fake.events.clear();
  }

  // `path` from the board's folder, as the check shows it.
  std::string placed(const std::string& path) const {
    // The path is tidied as text alone, without asking the real disk, where the fake's folder need
    // not exist. An empty `path` gives the folder with a separator at its end, which the {board}
    // marker further down relies on.
    return (std::filesystem::path(fake.workingFolder) / path)
        .lexically_normal()
        .string();
  }

  // Runs the check and, on the way, holds it to its promise to change nothing. The tests here go
  // through this method rather than calling checkBoard themselves, so the promise is tested on
  // good and bad boards alike.
  BoardCheck check(const RunOptions& options = {}) {
    // This has to be a copy. A reference would compare the files with themselves afterwards.
    const std::map<std::string, std::string> before = fake.files;
    // The check gets its environment as a lookup function. This one answers from the `env` map, so
    // variables set on the machine running the tests have no influence, and a name not in the map
    // counts as unset.
    BoardCheck checked = checkBoard(
        fake.platform().files,
        [this](const std::string& name) -> std::optional<std::string> {
          auto value = env.find(name);
          if (value == env.end()) return std::nullopt;
          return value->second;
        },
        options);
    EXPECT_EQ(fake.files, before) << "the check changed a file";
    // Comparing the files would miss a write that puts back the same text or a file made and then
    // removed. The event log shows such steps, so nothing but opening to read and closing is let
    // through.
    for (const std::string& event : fake.events)
      EXPECT_TRUE(event.starts_with("files.openRead:") ||
                  event.starts_with("file.close:"))
          << event;
    return checked;
  }

  FakePlatform fake;
  // Variable names and their values as the check will see them. Empty unless a test fills it, so
  // by default no port is given a line this way.
  std::map<std::string, std::string> env;
};

// A plain search for the exact text, spaces and line ends included. A caller that adds "\n" to the
// text also makes sure that nothing follows it on its line.
bool has(const BoardCheck& checked, const std::string& text) {
  return checked.text.find(text) != std::string::npos;
}

TEST_F(CheckBoardTest, AMistypedConfigurationPathExitsOneAndNamesThePath) {
  RunOptions options;
  // The fake has callroll.cfg but no file of this misspelt name.
  options.configPath = "calroll.cfg";
  BoardCheck checked = check(options);
  EXPECT_EQ(checked.exitStatus, kCheckFoundProblemStatus);
  // The whole text is compared, not searched, so this also shows that the report stops here:
  // without a configuration there are no bulletin paths and no caller to tell of.
  EXPECT_EQ(checked.text,
            "Configuration file: " + placed("calroll.cfg") +
                "\n"
                "Problems (a run would end in a box or a record):\n"
                "  - the configuration file " +
                placed("calroll.cfg") +
                " is not there: a run shows the configuration box and ends\n");
}

TEST_F(CheckBoardTest, AGoodBoardExitsZeroAndNamesTheCallerAndEveryPath) {
  fake.files["DOOR.SYS"] = dropFile({{1, "COM1:"}});
  env["CALLROLL_COM1"] = "socket:5";
  BoardCheck checked = check();
  EXPECT_EQ(checked.exitStatus, 0) << checked.text;
  // The bare literals are wrapped in std::string because the elements of a braced list in a
  // range-based for must share one type. The list holds 1 caller, the one from the constructor's
  // run; JOHN DOE is described but not counted, since the check records nobody.
  for (const std::string& line :
       {"Configuration file: " + placed("callroll.cfg"),
        "  ANSI bulletin:          " + placed(kAnsi),
        "  plain bulletin:         " + placed(kPlain),
        "  caller's file:          " + placed("DOOR.SYS"),
        "  lock file:              " + placed(std::string(kAnsi) + ".lck"),
        "  pending files:          " +
            placed(std::string(kAnsi) + ".pending.") + "*",
        std::string("  web page (--html):      none"),
        "  error log:              " + placed("Callroll.Err"),
        "Caller's file: DOOR.SYS, " + placed("DOOR.SYS"),
        std::string("  name:                   \"JOHN DOE\""),
        std::string("  calling from:           \"SPRINGFIELD\""),
        std::string("  level:                  \"100\""),
        std::string("  node:                   \"1\""),
        std::string("Level lists: the level is on neither list: the caller is "
                    "recorded"),
        std::string("Line: remote, COM1:2400,N,8,1,CS,DS,CD on the TCP socket "
                    "on descriptor 5"),
        std::string("List shown: yes, the ANSI bulletin (graphics mode GR)"),
        std::string("Callers in the list: 1"), std::string("Pending files: 0"),
        std::string("No problems found: a run would go well.")})
    EXPECT_TRUE(has(checked, line + "\n")) << line << "\n" << checked.text;
}

TEST_F(CheckBoardTest, ALocalLogOnSaysTheCallerIsLocalWithoutFailing) {
  // Nothing is set up here, because the usual caller's file already says COM0:. The finding is a
  // warning, and warnings leave the exit status at 0.
  BoardCheck checked = check();
  EXPECT_EQ(checked.exitStatus, 0);
  EXPECT_TRUE(has(checked, "Line: local (line 1 says COM0:)")) << checked.text;
  EXPECT_TRUE(has(checked,
                  "Warnings:\n  - line 1 says COM0: (local): this caller "
                  "will not see the list; give --stdio or --socket if the "
                  "board hands the door the caller's line\n"))
      << checked.text;
}

// With --stdio the caller is on standard input and output whatever the
// drop file's port says, as in a run.
TEST_F(CheckBoardTest, ALineTheCommandLineNamesMakesALocalPortRemote) {
  // The caller's file still says COM0:, yet the report speaks of COM1, because `lineNamed` makes
  // the check follow the line set for that port. The parser sets the flag for --stdio and
  // --socket; here it is set by hand together with the variable.
  env["CALLROLL_COM1"] = "stdio";
  RunOptions options;
  options.lineNamed = true;
  BoardCheck checked = check(options);
  EXPECT_EQ(checked.exitStatus, 0);
  EXPECT_TRUE(has(checked,
                  "Line: remote, COM1:2400,N,8,1,CS,DS,CD on "
                  "standard input and output\n"))
      << checked.text;
  // Neither the line's description nor the warning about a local caller may remain once the line
  // is named.
  EXPECT_FALSE(has(checked, "(local)")) << checked.text;
}

TEST_F(CheckBoardTest, ACallersFileOfAnotherKindIsNamedByItsKind) {
  // With DOOR.SYS gone, a check that still looked for it would find no caller at all.
  fake.files.erase("DOOR.SYS");
  fake.files["CHAIN.TXT"] = numberedFile(
      {{1, "7"}, {2, "JANE ROE"}, {11, "100"}, {14, "1"}, {21, "2400"}}, {},
      31);
  fake.files["callroll.cfg"] = configuration({{2, "CHAIN.TXT"}});
  BoardCheck checked = check();
  EXPECT_TRUE(has(checked, "Caller's file: CHAIN.TXT, " + placed("CHAIN.TXT") +
                               "\n  name:                   \"JANE ROE\"\n"))
      << checked.text;
}

TEST_F(CheckBoardTest, TheLevelListsDecideWhetherTheCallerIsRecordedAndShown) {
  struct Case {
    const char* level;
    const char* said;
  };
  // Levels 10 and 99 are each on one of the two lists, while the usual caller's 100 is on neither.
  // Being on a list is no fault of the board, so the status stays 0. The second text runs on into
  // the next line of the report, to show that the line is not opened for a quiet caller.
  for (const Case& c :
       {Case{"10", "the caller is not recorded, and the run ends at once"},
        Case{"99",
             "the caller is recorded quietly, and nothing goes to the "
             "caller's line\nLine: not opened"}}) {
    fake.files["DOOR.SYS"] = dropFile({{15, c.level}});
    BoardCheck checked = check();
    EXPECT_EQ(checked.exitStatus, 0) << c.level;
    EXPECT_TRUE(has(checked, c.said)) << checked.text;
  }
}

TEST_F(CheckBoardTest, AMissingListIsAWarningThatTheRunMakesItAnew) {
  // The plain bulletin from the constructor's run is still there. The ANSI one alone decides, and
  // the report says that both will be made anew.
  fake.files.erase(kAnsi);
  BoardCheck checked = check();
  EXPECT_EQ(checked.exitStatus, 0);
  EXPECT_TRUE(has(checked, "Callers in the list: none yet (no ANSI bulletin)"));
  EXPECT_TRUE(has(checked, "  - the ANSI bulletin " + placed(kAnsi) +
                               " is not there yet: a run makes both "
                               "bulletins anew\n"));
}

TEST_F(CheckBoardTest, AFolderThatTakesNoNewFileIsToldOfOnce) {
  // No path is given, so the failure applies to whichever folder the check asks about. The cases
  // further down add ":" and a path to the operation's name to make a single one fail.
  fake.fail("files.canCreateIn", fail::kPermissionDenied);
  BoardCheck checked = check();
  EXPECT_EQ(checked.exitStatus, kCheckFoundProblemStatus);
  const std::string told = "the folder of the ANSI bulletin " + placed(kAnsi) +
                           " takes no new file (permission denied, code 70)";
  // An assertion that ends the test, because the position found is used next. Adding to npos would
  // wrap round and start the second search at a wrong place.
  ASSERT_NE(checked.text.find(told), std::string::npos) << checked.text;
  // The plain bulletin, the lock file and the error log share its folder.
  EXPECT_EQ(checked.text.find("takes no new file",
                              checked.text.find(told) + told.size()),
            std::string::npos)
      << checked.text;
}

// One fault put into the good board of the fixture, and the text that must tell of it. The fields
// left empty change nothing, so a case that fails points to its own fault.
struct ProblemCase {
  const char* name;
  std::map<std::string, std::string> files;  // an empty text: no such file
  std::map<std::string, std::string> env;
  std::string failing;  // a fake operation made to fail with code 70
  // Both paths go into the options as they are. When unset, the check runs as if --html or
  // --door32 had not been given.
  std::optional<std::string> html;
  std::optional<std::string> door32;
  // A piece of the report, in which {board} stands for the board's folder. The path comes from the
  // fixture and is not known when the table is built, so the test fills it in.
  std::string said;
};

void PrintTo(const ProblemCase& c, std::ostream* os) { *os << c.name; }

// Built on the board's fixture, so each case gets a freshly made board with one listed caller and
// cannot see what another case broke.
class CheckProblemTest : public CheckBoardTest,
                         public ::testing::WithParamInterface<ProblemCase> {};

TEST_P(CheckProblemTest, WhatWouldEndARunInABoxOrARecordExitsOne) {
  const ProblemCase& c = GetParam();
  for (const auto& [path, text] : c.files) {
    if (text.empty())
      fake.files.erase(path);
    else
      fake.files[path] = text;
  }
  for (const auto& [name, value] : c.env) env[name] = value;
  // The failure is set after the constructor's run, which needs its files to be made without
  // trouble.
  if (!c.failing.empty()) fake.fail(c.failing, fail::kPermissionDenied);
  RunOptions options;
  options.htmlPath = c.html;
  options.door32Path = c.door32;
  BoardCheck checked = check(options);
  EXPECT_EQ(checked.exitStatus, kCheckFoundProblemStatus) << checked.text;
  // The heading is looked for as well as the text itself, since a finding listed as a warning
  // would not end a run.
  EXPECT_TRUE(
      has(checked, "Problems (a run would end in a box or a record):\n"))
      << checked.text;
  std::string said = c.said;
  // Each pass replaces the first marker left, 7 characters long, braces included. The loop ends
  // because the folder's path holds no such marker. As that path ends in a separator,
  // "{board}DOOR.SYS" becomes the full path of the file.
  for (std::string::size_type at;
       (at = said.find("{board}")) != std::string::npos;)
    said.replace(at, 7, placed(""));
  EXPECT_TRUE(has(checked, said)) << said << "\n" << checked.text;
}

// Several cases sit just past a limit: 15 configuration lines where 16 are needed, and an accent
// of 31 where 30 is the highest. COM7: is no port the door knows, while COM3: is one but needs a
// Com3.Def that this board lacks. PageOverTheList points --html at the ANSI bulletin, which the
// page would overwrite.
INSTANTIATE_TEST_SUITE_P(
    Problems, CheckProblemTest,
    ::testing::Values(
        ProblemCase{"MissingDropFile",
                    {{"DOOR.SYS", ""}},
                    {},
                    "",
                    {},
                    {},
                    "the caller's file {board}DOOR.SYS cannot be read (no such "
                    "file, code 53): a run shows the drop-file box and ends"},
        ProblemCase{"ShortConfiguration",
                    {{"callroll.cfg", configuration({}, 15)}},
                    {},
                    "",
                    {},
                    {},
                    "cannot be used: it has fewer than sixteen lines: a run "
                    "shows the configuration box and ends"},
        ProblemCase{"AccentOutOfRange",
                    {{"callroll.cfg", configuration({{12, "31"}})}},
                    {},
                    "",
                    {},
                    {},
                    "line 12 is above 30"},
        ProblemCase{"PortOutsideTheTable",
                    {{"DOOR.SYS", dropFile({{1, "COM7:"}})}},
                    {},
                    "",
                    {},
                    {},
                    "line 1 of the caller's file says \"COM7:\", not COM0: to "
                    "COM4:"},
        ProblemCase{"MissingPortAddressFile",
                    {{"DOOR.SYS", dropFile({{1, "COM3:"}})}},
                    {},
                    "",
                    {},
                    {},
                    "the port-address file {board}Com3.Def cannot be used (no "
                    "such file, code 53): a run shows its box"},
        ProblemCase{"UnwritableBulletinFolder",
                    {},
                    {},
                    std::string("files.canCreateIn:") + kPlain,
                    {},
                    {},
                    "the folder of the plain bulletin {board}" +
                        std::string(kPlain) +
                        " takes no new file (permission denied, code 70): a "
                        "run logs it in the error log"},
        ProblemCase{"PageOverTheList",
                    {},
                    {},
                    "",
                    std::string(kAnsi),
                    {},
                    "--html names a file of the run's own"},
        ProblemCase{
            "MissingDoor32File",
            {},
            {},
            "",
            {},
            std::string("DOOR32.SYS"),
            "the DOOR32.SYS {board}DOOR32.SYS cannot be used (no such file, "
            "code 53): a run shows the drop-file box and ends"}),
    CaseName());

// These are fixed names of the kinds, not of the file at hand. So DORINFOn.DEF keeps its letter n
// where a real file has a digit.
TEST(CallerFileKindTest, NamesEachKindOfCallersFile) {
  EXPECT_EQ(callerFileKind(DropFormat::kDoorSys), "DOOR.SYS");
  EXPECT_EQ(callerFileKind(DropFormat::kDoor32), "DOOR32.SYS");
  EXPECT_EQ(callerFileKind(DropFormat::kDorinfo), "DORINFOn.DEF");
  EXPECT_EQ(callerFileKind(DropFormat::kChain), "CHAIN.TXT");
}

}  // namespace
}  // namespace callroll
