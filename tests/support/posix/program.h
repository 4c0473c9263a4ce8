// Starting the program as a board starts it, from a test: in a forked child
// with its standard streams, local screen and limits set, then waiting for
// it; and a scratch copy of the sample board to run it on. POSIX only: the
// Windows test build has no test that starts the program.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/board_files.h"
#include "support/bulletin_shape.h"
#include "support/scratch_folder.h"

namespace callroll {

namespace fs = std::filesystem;

// A build with AddressSanitizer (the program is built the same way) runs
// several times slower and holds freed memory back for a while.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

using Scratch = ScratchFolder;

struct Launch {
  fs::path folder;  // the working folder
  // The largest file the run may write (RLIMIT_FSIZE); beyond it a write
  // fails with EFBIG.
  rlim_t fileSizeLimit = RLIM_INFINITY;
  bool asNobody = false;  // give up root before the program starts
  // The largest address space the run may have (RLIMIT_AS); beyond it an
  // allocation fails.
  rlim_t addressSpaceLimit = RLIM_INFINITY;
  // The local screen (CALLROLL_CONSOLE); empty: console.out in the folder.
  std::string console = {};
  // Programs the door is started through, each running the rest of the
  // line (a wrapper such as faketime), and the door itself.
  std::vector<std::string> through = {};
  std::string door = CALLROLL_BINARY;
};

inline constexpr uid_t kNobody = 65534;
// A guard against a run that hangs: it is killed by SIGALRM, which the test
// then sees as a run that did not end by itself.
inline constexpr unsigned kHangGuardSeconds = 120;

// In a forked child: sets up the process as a board starts the door (standard
// input from /dev/null, the local screen to console.out in the working
// folder) and runs the program. Never returns.
[[noreturn]] inline void becomeProgram(const Launch& launch) {
  if (chdir(launch.folder.c_str()) != 0) _exit(127);
  int in = open("/dev/null", O_RDONLY);
  int out = open("/dev/null", O_WRONLY);
  if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(127);
  setenv("CALLROLL_CONSOLE",
         launch.console.empty() ? (launch.folder / "console.out").c_str()
                                : launch.console.c_str(),
         1);
  setenv("LANG", "C", 1);
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  unsetenv("COMSPEC");
  if (launch.fileSizeLimit != RLIM_INFINITY) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    struct rlimit limit = {launch.fileSizeLimit, launch.fileSizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
  }
  if (launch.addressSpaceLimit != RLIM_INFINITY) {
    struct rlimit limit = {launch.addressSpaceLimit, launch.addressSpaceLimit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
  }
  if (launch.asNobody && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
                          setuid(kNobody) != 0))
    _exit(127);
  alarm(kHangGuardSeconds);
  if (launch.through.empty())
    execl(launch.door.c_str(), "callroll", static_cast<char*>(nullptr));
  std::vector<std::string> line = launch.through;
  line.push_back(launch.door);
  std::vector<char*> argv;
  for (std::string& word : line) argv.push_back(word.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

inline pid_t start(const Launch& launch) {
  pid_t pid = fork();
  if (pid == 0) becomeProgram(launch);
  return pid;
}

struct Ending {
  int status = 0;
  long maxRssKb = 0;  // the peak resident memory of that run
  bool endedByItself() const { return WIFEXITED(status); }
};

inline Ending finish(pid_t pid) {
  Ending ending;
  struct rusage usage {};
  while (wait4(pid, &ending.status, 0, &usage) < 0 && errno == EINTR) {
  }
  ending.maxRssKb = usage.ru_maxrss;
  return ending;
}

inline Ending runProgram(const Launch& launch) { return finish(start(launch)); }

// A board folder holding a copy of the sample board.
class ScratchBoardTest : public ::testing::Test {
 protected:
  void SetUp() override { copySampleBoard(scratch.path()); }
  fs::path board() const { return scratch.path(); }
  Ending run() { return runProgram({board()}); }

  Scratch scratch;
};

// Checks that the bulletins at `ansi` and `plain` are whole and list the
// same rows, every caller of `recorded` among them (after a storm of runs:
// how many are missing, and the first). Returns the names listed.
inline std::vector<std::string> expectEveryCallerListed(
    const fs::path& ansi, const fs::path& plain,
    const std::set<std::string>& recorded) {
  Shape ansiShape = shapeOf(readWholeFile(ansi), BulletinPass::kAnsi);
  EXPECT_TRUE(ansiShape.complete) << ansiShape.fault;
  Shape plainShape = shapeOf(readWholeFile(plain), BulletinPass::kPlain);
  EXPECT_TRUE(plainShape.complete) << plainShape.fault;
  EXPECT_EQ(plainShape.bodies, ansiShape.bodies);
  std::vector<std::string> listed = ansiShape.names();
  std::set<std::string> missing;
  for (const std::string& name : recorded)
    if (std::find(listed.begin(), listed.end(), name) == listed.end())
      missing.insert(name);
  EXPECT_TRUE(missing.empty()) << missing.size() << " of " << recorded.size()
                               << " missing, first " << *missing.begin();
  return listed;
}

}  // namespace callroll
