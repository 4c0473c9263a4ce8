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

namespace callroll {
namespace {

struct Printed {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the program in `folder` with `arguments`, standard input from
// /dev/null, and collects what it prints on standard output and error.
Printed runPrinting(const fs::path& folder,
                    const std::vector<std::string>& arguments,
                    const fs::path& console) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  DoorCommand command(arguments, console);
  std::string dir = folder.string();
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDONLY);
    if (::chdir(dir.c_str()) != 0 || ::dup2(null, 0) < 0 ||
        ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0)
      _exit(127);
    command.exec();
  }
  ::close(out[1]);
  ::close(err[1]);
  Printed printed;
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0 && ::poll(fds, 2, kScenarioDeadlineMs) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !fds[i].revents) continue;
      char buffer[4096];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? printed.out : printed.err).append(buffer, n);
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  ::waitpid(pid, &printed.status, 0);
  return printed;
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ProgramCommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override { copySampleBoard(scratch.path()); }
  fs::path folder() const { return scratch.path(); }
  fs::path console() const { return folder() / "console.out"; }
  Scratch scratch;
};

TEST_F(ProgramCommandLineTest, HelpPrintsTheUsageOnStandardOutputAndRecordsNoCaller) {
  std::vector<std::string> before = entries(folder());
  Printed printed = runPrinting(folder(), {"--help"}, console());
  ASSERT_TRUE(WIFEXITED(printed.status));
  EXPECT_EQ(WEXITSTATUS(printed.status), 0);
  EXPECT_TRUE(printed.out.starts_with("Usage: callroll [OPTIONS] [DROPFILE]\n"));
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

TEST_F(ProgramCommandLineTest, AMistypedOptionIsOneLineAndTheUsageOnStandardErrorWithStatusTwo) {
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

TEST_F(ProgramCommandLineTest, ARunGivenAConfigurationElsewhereLogsItsErrorsInThatFolder) {
  fs::path door = folder() / "door";
  fs::create_directory(door);
  // Line 3 names a plain bulletin in a folder that does not exist: the
  // write of pass Plain is logged.
  writeWholeFile(door / "callroll.cfg",
                 sampleConfiguration({{3, "missing/LASTCALL.ASC"}, {13, "N"}}));
  // A list there already, so that no recovery makes both bulletins anew.
  writeWholeFile(door / "LASTCALL.ANS",
                 bulletinListing(BulletinPass::kAnsi, {"EARLIER CALLER"}));
  Printed printed = runPrinting(
      folder(), {"-c", "door/callroll.cfg", "DOOR.SYS"}, console());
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

TEST_F(ProgramCommandLineTest, ARunGivenAConfigurationElsewhereReadsComThreeDefThere) {
  fs::path door = folder() / "door";
  fs::create_directory(door);
  writeWholeFile(door / "callroll.cfg", sampleConfiguration({{13, "N"}}));
  writeWholeFile(folder() / "DOOR.SYS", sampleDropFile({{1, "COM3:"}}));
  // Only in the folder the door was started in: not the configuration's.
  writeWholeFile(folder() / "Com3.Def", "1004,1006\r\n");
  Printed missing = runPrinting(
      folder(), {"-c", "door/callroll.cfg", "DOOR.SYS"}, console());
  ASSERT_TRUE(WIFEXITED(missing.status));
  EXPECT_NE(readWholeFile(console()).find(
                "ERROR!!_____ Com3.DEF  not defined properly "
                "or missing.."),
            std::string::npos);

  fs::remove(console());
  fs::rename(folder() / "Com3.Def", door / "Com3.Def");
  Printed found =
      runPrinting(folder(), {"-c", "door/callroll.cfg", "--stdio", "DOOR.SYS"},
                  console());
  ASSERT_TRUE(WIFEXITED(found.status));
  EXPECT_EQ(readWholeFile(console()).find("Com3.DEF"), std::string::npos);
  // The line opened on standard input and output: its carrier test's CR,
  // the second pass's, and the farewell.
  EXPECT_EQ(found.out, "\r\r" + std::string(kFarewell));
  EXPECT_FALSE(fs::exists(door / "Callroll.Err"));
}

}  // namespace
}  // namespace callroll
