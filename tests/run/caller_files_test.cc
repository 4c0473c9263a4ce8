// Whole runs on the fake with the caller's file of each kind a board writes,
// a node's folder as the caller's file, and a line named on the command line
// whatever the drop file's port says.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake/platform.h"
#include "run/acceptance_support.h"
#include "run/run.h"
#include "support/board_files.h"

namespace callroll {
namespace {

// The configuration of the whole-run tests (first level list 10 and 11,
// second 99) with `dropFile` on line 2, no tones, the list shown online.
std::string boardConfiguration(const std::string& dropFile = "DOOR.SYS") {
  return configuration({{2, dropFile}, {9, "0"}, {13, "Y"}});
}

std::string door32(const std::string& comm, const std::string& level,
                   const std::string& emulation = "1") {
  return numberedFile({{1, comm},
                       {2, "7"},
                       {3, "38400"},
                       {4, "Mystic 1.12"},
                       {5, "4"},
                       {6, "Jane de Vries"},
                       {7, "JANE"},
                       {8, level},
                       {9, "60"},
                       {10, emulation},
                       {11, "12"}},
                      {}, 11);
}

std::string chainTxt(const std::string& level, const std::string& rate) {
  return numberedFile({{1, "27"},
                       {2, "EDITOR"},
                       {3, "Bob Marx"},
                       {11, level},
                       {14, "1"},
                       {21, rate},
                       {22, "0"},
                       {28, "19"},
                       {30, "3"},
                       {31, "8N1"}},
                      {}, 31, "0");
}

std::string dorinfo(const std::string& port) {
  return numberedFile({{1, "Test Board"},
                       {4, port},
                       {5, "57600 BAUD,N,8,1"},
                       {7, "JOSE"},
                       {8, "CANSECO"},
                       {9, "Middletown NY"},
                       {10, "1"},
                       {11, "20"}},
                      {}, 13, "0");
}

// A board whose COM1 has a carrier, at 9:05 on 5 January.
void setUpBoard(FakePlatform& board, const std::string& dropFile = "DOOR.SYS") {
  board.time = ClockTime{1, 5, 9, 5};
  board.files["callroll.cfg"] = boardConfiguration(dropFile);
  board.registers[1022] = {0xB0};
}

class CallerFilesTest : public ::testing::Test {
 protected:
  CallerFilesTest() { setUpBoard(fake); }

  void run() { run(fake); }
  void run(FakePlatform& board) {
    callroll::Run(board.platform(), options).execute();
  }

  bool happened(const std::string& event) const {
    return std::find(fake.events.begin(), fake.events.end(), event) !=
           fake.events.end();
  }
  bool inBoth(const std::string& text) {
    return fake.files[kAnsi].find(text) != std::string::npos &&
           fake.files[kPlain].find(text) != std::string::npos;
  }

  FakePlatform fake;
  RunOptions options;
};

TEST_F(CallerFilesTest, ALocalLogOnIsACallerOnTheLineTheCommandLineNames) {
  options.lineNamed = true;
  for (const char* port : {"COM0:", "COM0", "COM1", "COM1:"}) {
    SCOPED_TRACE(port);
    FakePlatform board;
    setUpBoard(board);
    board.files["DOOR.SYS"] = dropFile({{1, port}});
    run(board);
    EXPECT_EQ(
        board.eventsNamed("line.open"),
        (std::vector<std::string>(2, "line.open:COM1:2400,N,8,1,CS,DS,CD")));
    // The ANSI list went to the caller, and DTR is raised on that line.
    EXPECT_NE(board.lineBytes().find("JOHN DOE"), std::string::npos);
    EXPECT_EQ(board.events.back(), "ports.write:1020=1");
    EXPECT_FALSE(board.files.count(kLog));
  }
}

TEST_F(CallerFilesTest, WithoutANamedLineComZeroStaysLocalAndComOneIsOpened) {
  fake.files["DOOR.SYS"] = dropFile({{1, "COM0"}});
  run();
  EXPECT_TRUE(fake.eventsNamed("line.open").empty());
  EXPECT_TRUE(inBoth("JOHN DOE"));

  FakePlatform board;
  setUpBoard(board);
  board.files["DOOR.SYS"] = dropFile({{1, "COM1"}});
  run(board);
  EXPECT_FALSE(board.eventsNamed("line.open").empty());
  EXPECT_EQ(board.eventsNamed("line.open")[0],
            "line.open:COM1:2400,N,8,1,CS,DS,CD");
  EXPECT_FALSE(board.files.count(kLog));
}

TEST_F(CallerFilesTest, ADoor32SysAloneGivesTheHandleNodeAndItsSocket) {
  fake.files["callroll.cfg"] = boardConfiguration("DOOR32.SYS");
  fake.files["DOOR32.SYS"] = door32("2", "20");
  std::optional<int> socket;
  options.useSocketLine = [&](int descriptor) { socket = descriptor; };
  run();
  EXPECT_EQ(socket, 7);
  EXPECT_TRUE(inBoth("JANE                    \xB3                    \xB3"));
  EXPECT_TRUE(inBoth(" 38.4\xB3  12 "));
  EXPECT_TRUE(happened("line.open:COM1:38400"));
  EXPECT_NE(fake.lineBytes().find("JANE"), std::string::npos);
}

TEST_F(CallerFilesTest, ALineNamedOnTheCommandLineKeepsTheDoor32SocketAway) {
  fake.files["callroll.cfg"] = boardConfiguration("DOOR32.SYS");
  fake.files["DOOR32.SYS"] = door32("0", "20", "0");
  bool told = false;
  options.useSocketLine = [&](int) { told = true; };
  options.lineNamed = true;
  run();
  EXPECT_FALSE(told);
  EXPECT_TRUE(happened("line.open:COM1:38400"));
  // A plain caller is shown the plain list.
  EXPECT_EQ(fake.lineBytes().find("\x1b[0;36m"), std::string::npos);
  EXPECT_NE(fake.lineBytes().find("JANE"), std::string::npos);
}

TEST_F(CallerFilesTest, ALevelOfTheFirstListIsNotRecordedFromEveryKind) {
  const std::map<std::string, std::string> files = {
      {"DOOR32.SYS", door32("2", "10")},
      {"CHAIN.TXT", chainTxt("10", "38400")},
      {"DORINFO1.DEF", withLines(dorinfo("COM1"), {{11, "010"}})},
  };
  for (const auto& [name, text] : files) {
    SCOPED_TRACE(name);
    FakePlatform board;
    setUpBoard(board, name);
    board.files[name] = text;
    run(board);
    EXPECT_TRUE(board.eventsNamed("files.openRead") ==
                std::vector<std::string>(
                    {"files.openRead:callroll.cfg", "files.openRead:" + name}));
    EXPECT_FALSE(board.files.count(kAnsi));
    EXPECT_FALSE(board.files.count(kPlain));
    EXPECT_TRUE(board.eventsNamed("line.open").empty());
    EXPECT_TRUE(board.eventsNamed("console.clear").empty());
  }
}

TEST_F(CallerFilesTest, ADorinfoCallerIsRecordedWithNameAndPlace) {
  fake.files["DORINFO1.DEF"] = dorinfo("COM0");
  options.dropFilePath = "DORINFO1.DEF";
  run();
  EXPECT_TRUE(inBoth("JOSE CANSECO            \xB3 Middletown NY      \xB3"));
  EXPECT_TRUE(inBoth(" 57.6\xB3   1 "));
  EXPECT_TRUE(fake.eventsNamed("line.open").empty());
}

TEST_F(CallerFilesTest, AChainTxtCallerIsRecordedWithTheHandleOrRealName) {
  fake.files["chain.txt"] = chainTxt("20", "KB");
  options.dropFilePath = "chain.txt";
  options.callerFile.node = "4";
  run();
  EXPECT_TRUE(inBoth("EDITOR                  \xB3"));
  EXPECT_TRUE(inBoth("     \xB3   4 "));
  EXPECT_TRUE(fake.eventsNamed("line.open").empty());

  fake.files.erase(kAnsi);
  options.callerFile.realNames = true;
  run();
  EXPECT_NE(fake.files[kAnsi].find("Bob Marx"), std::string::npos);
}

TEST_F(CallerFilesTest, TheConfiguredFolderGivesItsNewestCallerFile) {
  fake.files["callroll.cfg"] = boardConfiguration("/run/node01");
  fake.fail("files.openRead:/run/node01", fail::kPathFileAccessError);
  fake.files["/run/node01/Door.Sys"] = dropFile({{10, "OLDER CALLER"}});
  fake.identityOf("/run/node01/Door.Sys");
  fake.files["/run/node01/Dorinfo1.Def"] = dorinfo("COM0");
  fake.identityOf("/run/node01/Dorinfo1.Def");
  run();
  EXPECT_TRUE(inBoth("JOSE CANSECO"));
  EXPECT_EQ(fake.files[kAnsi].find("OLDER CALLER"), std::string::npos);
}

TEST_F(CallerFilesTest, AKnownNameOfTheWrongKindShowsTheDropFileBox) {
  fake.files["callroll.cfg"] = boardConfiguration("DOOR32.SYS");
  fake.files["DOOR32.SYS"] = dropFile();
  run();
  std::string dashes(48, '-');
  EXPECT_EQ(fake.consoleBytes(),
            dashes + "\r\n CALLROLL reports it Cannot find DOOR32.SYS\r\n" +
                dashes + "\r\n");
  EXPECT_FALSE(fake.files.count(kAnsi));
}

TEST_F(CallerFilesTest, AFolderWithoutACallerFileShowsTheBoxNamingIt) {
  fake.files["callroll.cfg"] = boardConfiguration("/run/node01");
  fake.fail("files.openRead:/run/node01", fail::kPathFileAccessError);
  fake.files["/run/node01/notes.txt"] = "x\r\n";
  run();
  EXPECT_NE(fake.consoleBytes().find("Cannot find /run/node01\r\n"),
            std::string::npos);
  EXPECT_FALSE(fake.files.count(kAnsi));
}

}  // namespace
}  // namespace callroll
