// The program itself, started as a board starts it, on a scratch copy of the
// sample board.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/board_files.h"
#include "support/scratch_folder.h"

namespace callroll {
namespace {

namespace fs = std::filesystem;

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() : board(scratch.path()) { copySampleBoard(board); }

  // Runs the program in the board folder with standard input from /dev/null
  // and the local screen going to the file "console.out".
  int runProgram(std::vector<std::string> environment = {}) {
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(board.c_str()) != 0) _exit(127);
      int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      int out = open("/dev/null", O_WRONLY);
      dup2(out, 1);
      setenv("CALLROLL_CONSOLE", (board / "console.out").c_str(), 1);
      setenv("LANG", "C", 1);
      unsetenv("LC_ALL");
      unsetenv("LC_CTYPE");
      unsetenv("COMSPEC");
      for (const std::string& entry : environment)
        putenv(const_cast<char*>(entry.c_str()));
      execl(CALLROLL_BINARY, "callroll", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }

  ScratchFolder scratch{"callroll-program"};
  fs::path board;
};

TEST_F(ProgramTest, SampleBoardGrowsTheListFromRunToRun) {
  ASSERT_TRUE(WIFEXITED(runProgram()));
  ASSERT_TRUE(WIFEXITED(runProgram()));
  std::string plain = readWholeFile(board / "LASTCALL.ASC");
  std::vector<std::string> rows = crLfLines(plain);
  // Opening line (no board type: just FF), title, top, header, separator,
  // two rows, bottom, credit, empty.
  ASSERT_EQ(rows.size(), 10u) << plain;
  EXPECT_EQ(rows[0], "\f");
  EXPECT_NE(
      rows[1].find("These are the last 2 Callers to visit  The Sample Board"),
      std::string::npos);
  EXPECT_EQ(rows[5].substr(0, 27), "\xBA SAMPLE SYSOP            \xB3");
  EXPECT_EQ(rows[5].substr(2), rows[6].substr(2));
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  std::string ansi = readWholeFile(board / "LASTCALL.ANS");
  EXPECT_EQ(ansi.substr(0, 10), "\x1b[2J\x1b[s\x1b[u");
  EXPECT_EQ(ansi.substr(ansi.size() - 4), "\r\n\r\n");
  EXPECT_FALSE(fs::exists(board / "Callroll.Err"));
}

TEST_F(ProgramTest, MissingConfigurationShowsTheBoxOnTheLocalScreen) {
  fs::remove(board / "callroll.cfg");
  runProgram();
  std::string console = readWholeFile(board / "console.out");
  std::string dashes(41, '-');
  std::string box = dashes +
                    "\r\nSomething is WRONG with  CALLROLL.CFG.   \r\n"
                    "It is either missing from the Directory  \r\n"
                    "Or it is not configured correctly .......\r\n" +
                    dashes + "\r\n";
  ASSERT_GE(console.size(), box.size());
  EXPECT_EQ(console.substr(console.size() - box.size()), box);
  EXPECT_FALSE(fs::exists(board / "LASTCALL.ANS"));
}

TEST_F(ProgramTest,
       PlainBulletinInAMissingFolderIsLoggedAfterTheAnsiOneIsWritten) {
  ASSERT_TRUE(WIFEXITED(runProgram()));
  // The plain bulletin's path now names a folder that is not there.
  std::string cfg = readWholeFile(board / "callroll.cfg");
  cfg.replace(cfg.find("LASTCALL.ASC"), 12, "nowhere/L.ASC");
  writeWholeFile(board / "callroll.cfg", cfg);
  runProgram();
  EXPECT_EQ(
      readWholeFile(board / "Callroll.Err"),
      "Error  76 at line # 500 \r\n(Possibly in use on other Node ?)\r\n");
  EXPECT_NE(readWholeFile(board / "LASTCALL.ANS")
                .find("These are the last 2 Callers"),
            std::string::npos);
}

}  // namespace
}  // namespace callroll
