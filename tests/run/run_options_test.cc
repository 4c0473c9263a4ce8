// A run given options by the board, on the in-memory fake: another
// configuration file in another folder, this node's drop file, and the
// caller's line from a DOOR32.SYS.
#include "run/run_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/fake/platform.h"
#include "run/reports.h"
#include "run/run.h"
#include "support/board_files.h"
#include "support/case_name.h"

namespace callroll {
namespace {

// The board's configuration with the list not shown.
std::string configuration() { return boardConfiguration({{13, "N"}}); }

// `path` taken from `folder`, joined as the run joins them.
std::string joined(const std::string& folder, const std::string& path) {
  return (std::filesystem::path(folder) / path).string();
}

// The drop-file box as the console is given it.
std::string dropFileBox(const std::string& path) {
  std::string dashes(48, '-');
  return dashes + "\r\n CALLROLL reports it Cannot find " + path + "\r\n" +
         dashes + "\r\n";
}

class RunOptionsTest : public ::testing::Test {
 protected:
  RunOptionsTest() {
    fake.time = ClockTime{1, 5, 9, 5};
    fake.workingFolder = absolutePath("/board");
  }

  void run(RunOptions options) {
    callroll::Run(fake.platform(), std::move(options)).execute();
  }

  // The position of the first event `event` (events.size() when none).
  size_t at(const std::string& event) const {
    return static_cast<size_t>(
        std::find(fake.events.begin(), fake.events.end(), event) -
        fake.events.begin());
  }
  bool happened(const std::string& event) const {
    return at(event) < fake.events.size();
  }
  bool anyNamed(const std::string& name) const {
    return !fake.eventsNamed(name).empty();
  }

  FakePlatform fake;
};

TEST_F(RunOptionsTest, DefaultOptionsNeitherAskNorChangeTheWorkingFolder) {
  fake.files["callroll.cfg"] = configuration();
  fake.files["DOOR.SYS"] = dropFile();
  run({});
  EXPECT_FALSE(anyNamed("files.changeFolder"));
  EXPECT_EQ(fake.events.front(), "files.openRead:callroll.cfg");
  EXPECT_TRUE(happened("files.openRead:DOOR.SYS"));
  EXPECT_TRUE(fake.files.count(kAnsi));
}

TEST_F(RunOptionsTest, AConfigurationInAnotherFolderIsReadAfterMovingThere) {
  // The fake uses paths as given: after the move, "board.cfg" and the
  // bulletins stand for the files in /doors/callroll.
  fake.files["board.cfg"] = configuration();
  const std::string dropPath = joined(fake.workingFolder, "node3/DOOR.SYS");
  const std::string doorFolder = absolutePath("/doors/callroll");
  fake.files[dropPath] = dropFile({{10, "NODE THREE"}});
  RunOptions options;
  options.configPath = doorFolder + "/board.cfg";
  options.dropFilePath = "node3/DOOR.SYS";
  run(options);
  ASSERT_TRUE(happened("files.changeFolder:" + doorFolder));
  EXPECT_LT(at("files.changeFolder:" + doorFolder),
            at("files.openRead:board.cfg"));
  // The drop file was named from the folder the run started in.
  EXPECT_TRUE(happened("files.openRead:" + dropPath));
  EXPECT_FALSE(happened("files.openRead:DOOR.SYS"));
  EXPECT_EQ(fake.workingFolder, doorFolder);
  EXPECT_NE(fake.files[kAnsi].find("NODE THREE"), std::string::npos);
}

TEST_F(RunOptionsTest, AnAbsoluteDropFileNeedsNoStartFolder) {
  fake.files["callroll.cfg"] = configuration();
  fake.files[absolutePath("/bbs/node2/DOOR.SYS")] =
      dropFile({{10, "NODE TWO"}});
  fake.fail("files.currentFolder", fail::kDeviceIoError);
  RunOptions options;
  options.configPath = "door/callroll.cfg";
  options.dropFilePath = absolutePath("/bbs/node2/DOOR.SYS");
  run(options);
  EXPECT_TRUE(happened("files.changeFolder:door"));
  EXPECT_NE(fake.files[kAnsi].find("NODE TWO"), std::string::npos);
}

TEST_F(RunOptionsTest,
       ADropFileArgumentWithoutAConfigurationFolderIsUsedAsGiven) {
  fake.files["callroll.cfg"] = configuration();
  fake.files["node5/door.sys"] = dropFile({{10, "NODE FIVE"}});
  RunOptions options;
  options.dropFilePath = "node5/door.sys";
  run(options);
  EXPECT_FALSE(anyNamed("files.changeFolder"));
  EXPECT_NE(fake.files[kAnsi].find("NODE FIVE"), std::string::npos);
}

TEST_F(RunOptionsTest, AMissingDropFileArgumentShowsTheDropFileBoxNamingIt) {
  fake.files["board.cfg"] = configuration();
  RunOptions options;
  const std::string start = fake.workingFolder;
  options.configPath = absolutePath("/doors/board.cfg");
  options.dropFilePath = "node9/DOOR.SYS";
  run(options);
  EXPECT_EQ(fake.consoleBytes(), dropFileBox(joined(start, "node9/DOOR.SYS")));
  EXPECT_FALSE(fake.files.count(kAnsi));
}

TEST_F(RunOptionsTest,
       AConfigurationFolderThatCannotBeEnteredShowsTheConfigurationBox) {
  fake.files["callroll.cfg"] = configuration();
  fake.files["DOOR.SYS"] = dropFile();
  fake.fail("files.changeFolder", fail::kPathNotFound);
  RunOptions options;
  options.configPath = "/nowhere/callroll.cfg";
  run(options);
  EXPECT_NE(fake.consoleBytes().find("Something is WRONG with  CALLROLL.CFG."),
            std::string::npos);
  EXPECT_FALSE(anyNamed("files.openRead"));
  EXPECT_FALSE(fake.files.count(kAnsi));
}

struct Door32Case {
  const char* name;
  std::string file;
  std::optional<int> socket;  // what the line becomes
};

void PrintTo(const Door32Case& c, std::ostream* os) { *os << c.name; }

class Door32LineTest : public RunOptionsTest,
                       public ::testing::WithParamInterface<Door32Case> {};

TEST_P(Door32LineTest, OnlyATelnetCommTypeMakesTheHandleTheLine) {
  fake.files["callroll.cfg"] = configuration();
  fake.files["DOOR.SYS"] = dropFile({{1, "COM1:"}});
  fake.files["DOOR32.SYS"] = GetParam().file;
  fake.registers[1022] = {0xB0};
  std::optional<int> socket;
  RunOptions options;
  options.door32Path = "DOOR32.SYS";
  options.useSocketLine = [&](int descriptor) {
    EXPECT_FALSE(socket) << "told twice";
    socket = descriptor;
  };
  run(options);
  EXPECT_EQ(socket, GetParam().socket);
  EXPECT_TRUE(happened("line.open:COM1:2400,N,8,1,CS,DS,CD"));
  EXPECT_FALSE(fake.files.count(kLog));
}

INSTANTIATE_TEST_SUITE_P(
    CommTypes, Door32LineTest,
    ::testing::Values(
        Door32Case{"Telnet", "2\r\n7\r\n38400\r\nBoard 1.0\r\n", 7},
        Door32Case{"TelnetWithBlanksAndLfEnds", " 2 \n 12 \n", 12},
        Door32Case{"TelnetOnDescriptorZero", "2\r\n0\r\n", 0},
        Door32Case{"Serial", "1\r\n3\r\n", std::nullopt},
        Door32Case{"Local", "0\r\n0\r\n", std::nullopt}),
    CaseName());

struct BadDoor32Case {
  const char* name;
  std::optional<std::string> file;  // nothing: no such file
};

void PrintTo(const BadDoor32Case& c, std::ostream* os) { *os << c.name; }

class BadDoor32Test : public RunOptionsTest,
                      public ::testing::WithParamInterface<BadDoor32Case> {};

TEST_P(BadDoor32Test, ADoor32FileThatCannotBeUsedShowsTheDropFileBoxNamingIt) {
  fake.files["callroll.cfg"] = configuration();
  fake.files["DOOR.SYS"] = dropFile({{1, "COM1:"}});
  if (GetParam().file) fake.files["DOOR32.SYS"] = *GetParam().file;
  bool told = false;
  RunOptions options;
  options.door32Path = "DOOR32.SYS";
  options.useSocketLine = [&](int) { told = true; };
  run(options);
  EXPECT_FALSE(told);
  EXPECT_EQ(fake.consoleBytes(), dropFileBox("DOOR32.SYS"));
  EXPECT_FALSE(fake.files.count(kAnsi));
  EXPECT_FALSE(anyNamed("line.open"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadDoor32Test,
    ::testing::Values(
        BadDoor32Case{"Missing", std::nullopt},
        BadDoor32Case{"Empty", std::string()},
        BadDoor32Case{"OneLine", std::string("2\r\n")},
        BadDoor32Case{"UnknownCommType", std::string("3\r\n5\r\n")},
        BadDoor32Case{"NegativeHandle", std::string("2\r\n-1\r\n")},
        BadDoor32Case{"HandleNotANumber", std::string("2\r\nfd5\r\n")},
        BadDoor32Case{"HandleTooLarge", std::string("2\r\n2147483648\r\n")},
        BadDoor32Case{"CommTypeEmpty", std::string("\r\n5\r\n")}),
    CaseName());

}  // namespace
}  // namespace callroll
