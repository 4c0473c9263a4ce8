// The door's command line taken apart, as a table of argument lists and what
// each asks for.
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_name.h"

namespace callroll {
namespace {

using Action = CommandLine::Action;

struct RunCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string configPath;
  std::optional<std::string> dropFile;
  std::optional<std::string> door32;
  std::optional<int> socket;
  bool stdio = false;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class CommandLineRunTest : public ::testing::TestWithParam<RunCase> {};

// The tables are the grammar of a system with a stdio line; the tests after
// them show what differs where there is none.
TEST_P(CommandLineRunTest, ArgumentsGiveTheRunItsFiles) {
  const RunCase& c = GetParam();
  CommandLine line = parseCommandLine(c.arguments, /*stdioLine=*/true);
  ASSERT_EQ(line.action, Action::kRun) << line.error;
  EXPECT_EQ(line.error, "");
  EXPECT_EQ(line.run.configPath, c.configPath);
  EXPECT_EQ(line.run.dropFilePath, c.dropFile);
  EXPECT_EQ(line.run.door32Path, c.door32);
  EXPECT_EQ(line.socket, c.socket);
  EXPECT_EQ(line.stdio, c.stdio);
  EXPECT_FALSE(line.run.useSocketLine);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineRunTest,
    ::testing::Values(
        RunCase{"NoArguments", {}, "callroll.cfg", {}, {}, {}},
        RunCase{"DropFileOnly",
                {"/bbs/node3/DOOR.SYS"},
                "callroll.cfg",
                "/bbs/node3/DOOR.SYS",
                {},
                {}},
        RunCase{"DropFileOption",
                {"-D", "node3/door.sys"},
                "callroll.cfg",
                "node3/door.sys",
                {},
                {}},
        RunCase{"DropFileOptionAttached",
                {"-Dnode3/door.sys"},
                "callroll.cfg",
                "node3/door.sys",
                {},
                {}},
        RunCase{"DropFileLongOption",
                {"--dropfile=/n/DOOR.SYS"},
                "callroll.cfg",
                "/n/DOOR.SYS",
                {},
                {}},
        RunCase{"ConfigShort",
                {"-c", "/d/callroll.cfg"},
                "/d/callroll.cfg",
                {},
                {},
                {}},
        RunCase{
            "ConfigAttached", {"-c/d/board.cfg"}, "/d/board.cfg", {}, {}, {}},
        RunCase{"ConfigLong",
                {"--config", "d/callroll.cfg"},
                "d/callroll.cfg",
                {},
                {},
                {}},
        RunCase{"ConfigLongWithEquals",
                {"--config=d/x.cfg"},
                "d/x.cfg",
                {},
                {},
                {}},
        RunCase{"ConfigAndDropFile",
                {"-c", "/door/callroll.cfg", "/bbs/node8/DOOR.SYS"},
                "/door/callroll.cfg",
                "/bbs/node8/DOOR.SYS",
                {},
                {}},
        RunCase{"DropFileBeforeOptions",
                {"DOOR.SYS", "-c", "a/b.cfg"},
                "a/b.cfg",
                "DOOR.SYS",
                {},
                {}},
        RunCase{"SocketShort",
                {"-H", "5", "DOOR.SYS"},
                "callroll.cfg",
                "DOOR.SYS",
                {},
                5},
        RunCase{"SocketAttached", {"-H17"}, "callroll.cfg", {}, {}, 17},
        RunCase{"SocketLong", {"--socket", "0"}, "callroll.cfg", {}, {}, 0},
        RunCase{"SocketLargest",
                {"--socket=2147483647"},
                "callroll.cfg",
                {},
                {},
                2147483647},
        RunCase{"Door32",
                {"--door32", "/bbs/node1/door32.sys", "DOOR.SYS"},
                "callroll.cfg",
                "DOOR.SYS",
                "/bbs/node1/door32.sys",
                {}},
        RunCase{"DoubleDashEndsOptions",
                {"--", "-odd name"},
                "callroll.cfg",
                "-odd name",
                {},
                {}},
        RunCase{"LoneDashIsADropFile", {"-"}, "callroll.cfg", "-", {}, {}},
        RunCase{"Stdio",
                {"--stdio", "/n/door.sys"},
                "callroll.cfg",
                "/n/door.sys",
                {},
                {},
                true}),
    CaseName());

struct ShownCase {
  const char* name;
  std::vector<std::string> arguments;
  Action action;
};

void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.name; }

class CommandLineShownTest : public ::testing::TestWithParam<ShownCase> {};

TEST_P(CommandLineShownTest, HelpAndVersionAskForNoRun) {
  CommandLine line = parseCommandLine(GetParam().arguments);
  EXPECT_EQ(line.action, GetParam().action);
  EXPECT_EQ(line.error, "");
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineShownTest,
    ::testing::Values(
        ShownCase{"HelpShort", {"-h"}, Action::kHelp},
        ShownCase{"HelpLong", {"--help"}, Action::kHelp},
        ShownCase{"VersionShort", {"-V"}, Action::kVersion},
        ShownCase{"VersionLong", {"--version"}, Action::kVersion},
        ShownCase{"HelpAfterOptions",
                  {"-c", "x.cfg", "DOOR.SYS", "--help"},
                  Action::kHelp},
        ShownCase{
            "FirstOfHelpAndVersionCounts", {"-V", "-h"}, Action::kVersion},
        ShownCase{"HelpBeforeAnError", {"--help", "--bogus"}, Action::kHelp}),
    CaseName());

struct ErrorCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* error;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class CommandLineErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CommandLineErrorTest, AMistakeIsAUsageErrorOfOneLine) {
  CommandLine line = parseCommandLine(GetParam().arguments, /*stdioLine=*/true);
  EXPECT_EQ(line.action, Action::kUsageError);
  EXPECT_EQ(line.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineErrorTest,
    ::testing::Values(
        ErrorCase{"UnknownLong", {"--bogus"}, "unknown option '--bogus'"},
        ErrorCase{"UnknownShort", {"-x"}, "unknown option '-x'"},
        ErrorCase{"TypoOfHelp", {"--hlep"}, "unknown option '--hlep'"},
        ErrorCase{"ErrorBeforeHelp",
                  {"--bogus", "--help"},
                  "unknown option '--bogus'"},
        ErrorCase{"ConfigWithoutValue", {"-c"}, "option '-c' needs a value"},
        ErrorCase{
            "ConfigEmpty", {"--config="}, "option '--config' needs a value"},
        ErrorCase{"ConfigTwice",
                  {"-c", "a.cfg", "--config", "b.cfg"},
                  "option '--config' given twice"},
        ErrorCase{"TwoDropFiles",
                  {"a/DOOR.SYS", "b/DOOR.SYS"},
                  "more than one drop file: 'a/DOOR.SYS' and 'b/DOOR.SYS'"},
        ErrorCase{"DropFileAndOption",
                  {"-D", "a/DOOR.SYS", "b/DOOR.SYS"},
                  "more than one drop file: 'a/DOOR.SYS' and 'b/DOOR.SYS'"},
        ErrorCase{"EmptyDropFile", {""}, "empty drop file name"},
        ErrorCase{"SocketNotANumber",
                  {"--socket", "fd3"},
                  "option '--socket' needs a descriptor number, not 'fd3'"},
        ErrorCase{"SocketNegative",
                  {"-H", "-1"},
                  "option '-H' needs a descriptor number, not '-1'"},
        ErrorCase{"SocketTooLarge",
                  {"-H", "2147483648"},
                  "option '-H' needs a descriptor number, not '2147483648'"},
        ErrorCase{"SocketWithoutValue",
                  {"--socket"},
                  "option '--socket' needs a value"},
        ErrorCase{
            "SocketAndDoor32",
            {"-H", "3", "--door32", "door32.sys"},
            "only one of --socket, --door32 and --stdio may name the line"},
        ErrorCase{
            "StdioAndSocket",
            {"--stdio", "--socket=4"},
            "only one of --socket, --door32 and --stdio may name the line"},
        ErrorCase{
            "StdioWithValue", {"--stdio=1"}, "option '--stdio' takes no value"},
        ErrorCase{
            "HelpWithValue", {"--help=yes"}, "option '--help' takes no value"},
        ErrorCase{"VersionWithLetters", {"-Vx"}, "option '-V' takes no value"}),
    CaseName());

TEST(CommandLineStdioTest,
     WithoutAStdioLineTheOptionIsAUsageErrorBeforeAnyOther) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--stdio"},
        std::vector<std::string>{"--stdio", "/n/door.sys"},
        std::vector<std::string>{"--stdio", "--socket=4"}}) {
    CommandLine line = parseCommandLine(arguments, /*stdioLine=*/false);
    EXPECT_EQ(line.action, Action::kUsageError);
    EXPECT_EQ(line.error, "option '--stdio' is not available on this system");
    EXPECT_FALSE(line.stdio);
  }
  EXPECT_EQ(parseCommandLine({"--stdio=1"}, false).error,
            "option '--stdio' takes no value");
  EXPECT_EQ(parseCommandLine({"--help", "--stdio"}, false).action,
            Action::kHelp);
}

TEST(CommandLineStdioTest, TheStdioOptionIsAUsageErrorOnWindowsOnly) {
  CommandLine line = parseCommandLine({"--stdio", "DOOR.SYS"});
#ifdef _WIN32
  EXPECT_EQ(line.action, Action::kUsageError);
  EXPECT_NE(usageText().find("--stdio         not on Windows"),
            std::string::npos);
#else
  EXPECT_EQ(line.action, Action::kRun);
  EXPECT_TRUE(line.stdio);
  EXPECT_NE(
      usageText().find(
          "--stdio         the caller's line is standard input and output\n"),
      std::string::npos);
#endif
}

TEST(CommandLineTextTest, TheUsageNamesEveryOptionAndTheVersionIsTheBulletins) {
  std::string usage = usageText();
  EXPECT_TRUE(usage.starts_with("Usage: callroll [OPTIONS] [DROPFILE]\n"));
  EXPECT_TRUE(usage.ends_with("\n"));
  for (const char* option :
       {"-c, --config FILE", "-D, --dropfile FILE", "-H, --socket N",
        "--door32 FILE", "--stdio", "-h, --help", "-V, --version"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  EXPECT_EQ(versionText(), "callroll 3.0\n");
}

}  // namespace
}  // namespace callroll

namespace callroll {
namespace {

TEST(CommandLineListFormsTest, PageJsonAndPrintGiveTheirValues) {
  CommandLine line = parseCommandLine(
      {"--html", "/srv/www/last.html", "--json=last.json", "DOOR.SYS"}, true);
  ASSERT_EQ(line.action, Action::kRun) << line.error;
  EXPECT_EQ(line.run.htmlPath, "/srv/www/last.html");
  EXPECT_EQ(line.run.jsonPath, "last.json");
  EXPECT_FALSE(line.print);
  struct Case {
    const char* form;
    ListForm expected;
  };
  for (const Case& c :
       {Case{"text", ListForm::kText}, Case{"json", ListForm::kJson},
        Case{"html", ListForm::kHtml}}) {
    CommandLine print =
        parseCommandLine({"-c", "b/x.cfg", "--print", c.form}, true);
    ASSERT_EQ(print.action, Action::kRun) << print.error;
    EXPECT_EQ(print.print, c.expected);
    EXPECT_EQ(print.run.configPath, "b/x.cfg");
  }
  EXPECT_EQ(parseCommandLine({}, true).run.htmlPath, std::nullopt);
}

TEST(CommandLineListFormsTest, MistakesAreUsageErrors) {
  struct Case {
    std::vector<std::string> arguments;
    const char* error;
  };
  const Case cases[] = {
      {{"--print", "xml"},
       "option '--print' needs text, json or html, not 'xml'"},
      {{"--print"}, "option '--print' needs a value"},
      {{"--html="}, "option '--html' needs a value"},
      {{"--json", "a", "--json", "b"}, "option '--json' given twice"},
      {{"--print", "text", "--html", "p.html"},
       "--print takes no other option but --config"},
      {{"--print", "json", "DOOR.SYS"},
       "--print takes no other option but --config"},
      {{"--socket", "3", "--print", "html"},
       "--print takes no other option but --config"},
  };
  for (const Case& c : cases) {
    CommandLine line = parseCommandLine(c.arguments, true);
    EXPECT_EQ(line.action, Action::kUsageError);
    EXPECT_EQ(line.error, c.error);
  }
  for (const char* option : {"--html FILE", "--json FILE", "--print FORMAT"})
    EXPECT_NE(usageText().find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace callroll

// --- How the caller's file is read ------------------------------------------

namespace callroll {
namespace {

TEST(CommandLineCallerFileTest, KindRealNamesAndNodeReachTheRun) {
  CommandLine line = parseCommandLine(
      {"--drop-format", "chain", "--real-names", "--node=12", "/bbs/CALLER"},
      /*stdioLine=*/true);
  ASSERT_EQ(line.action, Action::kRun) << line.error;
  EXPECT_EQ(line.run.callerFile.format, DropFormat::kChain);
  EXPECT_TRUE(line.run.callerFile.realNames);
  EXPECT_EQ(line.run.callerFile.node, "12");
  EXPECT_EQ(line.run.dropFilePath, "/bbs/CALLER");

  CommandLine plain = parseCommandLine({"DOOR.SYS"}, /*stdioLine=*/true);
  EXPECT_EQ(plain.run.callerFile.format, std::nullopt);
  EXPECT_FALSE(plain.run.callerFile.realNames);
  EXPECT_EQ(plain.run.callerFile.node, std::nullopt);
  EXPECT_EQ(parseCommandLine({"--node", "0042"}).run.callerFile.node, "42");
}

TEST(CommandLineCallerFileTest, OnlyStdioAndSocketNameTheLineOnTheCommandLine) {
  struct Case {
    std::vector<std::string> arguments;
    bool lineNamed;
  };
  const Case cases[] = {
      {{"--stdio", "DOOR.SYS"}, true},
      {{"--socket", "5", "DOOR.SYS"}, true},
      // A DOOR32.SYS names the line only once the run has read it.
      {{"--door32", "DOOR32.SYS", "DOOR.SYS"}, false},
      {{"DOOR.SYS"}, false},
  };
  for (const Case& c : cases) {
    CommandLine line = parseCommandLine(c.arguments, /*stdioLine=*/true);
    ASSERT_EQ(line.action, Action::kRun) << line.error;
    EXPECT_EQ(line.run.lineNamed, c.lineNamed) << c.arguments[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    CallerFile, CommandLineErrorTest,
    ::testing::Values(
        ErrorCase{"UnknownDropFormat",
                  {"--drop-format", "pcboard"},
                  "option '--drop-format' needs doorsys, door32, dorinfo or "
                  "chain, not 'pcboard'"},
        ErrorCase{"NodeZero",
                  {"--node", "0"},
                  "option '--node' needs a node number from 1 to 9999, not "
                  "'0'"},
        ErrorCase{"NodeTooLarge",
                  {"--node=10000"},
                  "option '--node' needs a node number from 1 to 9999, not "
                  "'10000'"},
        ErrorCase{"NodeNotANumber",
                  {"--node", "one"},
                  "option '--node' needs a node number from 1 to 9999, not "
                  "'one'"},
        ErrorCase{"RealNamesTwice",
                  {"--real-names", "--real-names"},
                  "option '--real-names' given twice"},
        ErrorCase{"RealNamesWithValue",
                  {"--real-names=yes"},
                  "option '--real-names' takes no value"},
        ErrorCase{"PrintWithTheNode",
                  {"--print", "text", "--node", "3"},
                  "--print takes no other option but --config"}),
    CaseName());

TEST(CommandLineCallerFileTest, TheUsageNamesTheCallerFileOptions) {
  for (const char* option : {"--drop-format KIND", "--real-names", "--node N"})
    EXPECT_NE(usageText().find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace callroll

namespace callroll {
namespace {

TEST(CommandLineCheckTest, CheckTakesTheRunsFilesAndLineButNotPrint) {
  CommandLine line = parseCommandLine(
      {"--check", "-c", "b/x.cfg", "--socket", "5", "node1/DOOR.SYS"}, true);
  ASSERT_EQ(line.action, Action::kRun) << line.error;
  EXPECT_TRUE(line.check);
  EXPECT_EQ(line.run.configPath, "b/x.cfg");
  EXPECT_EQ(line.run.dropFilePath, "node1/DOOR.SYS");
  EXPECT_EQ(line.socket, 5);
  EXPECT_FALSE(parseCommandLine({}, true).check);

  CommandLine both = parseCommandLine({"--print", "text", "--check"}, true);
  EXPECT_EQ(both.action, Action::kUsageError);
  EXPECT_EQ(both.error, "--check and --print cannot be given together");
  EXPECT_EQ(parseCommandLine({"--check=yes"}, true).error,
            "option '--check' takes no value");
  EXPECT_NE(usageText().find("--check"), std::string::npos);
}

}  // namespace
}  // namespace callroll
