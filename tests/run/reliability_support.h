// What the reliability tests share: reading a bulletin back as a shape,
// bulletins and board files made for a test, starting the program as a board
// starts it, and a scratch copy of the sample board.
//
// Most of these tests start the program itself on scratch boards; faults that
// a machine cannot make on demand go through the run sequence on the
// in-memory fake. After every fault, kill or hostile input each bulletin must
// be either its old bytes or a whole new bulletin.
#pragma once

#ifndef _WIN32
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bulletin/writer.h"
#include "support/board_files.h"
#include "support/scratch_folder.h"

namespace callroll {

namespace fs = std::filesystem;

// Where two lists of names first differ ("" when they are equal), so that a
// failure on a list of thousands stays readable.
inline std::string firstDifference(const std::vector<std::string>& got,
                                   const std::vector<std::string>& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  if (i == got.size() && i == want.size()) return "";
  return "row " + std::to_string(i + 1) + ": got " +
         (i < got.size() ? "'" + got[i] + "'" : "nothing") + ", want " +
         (i < want.size() ? "'" + want[i] + "'" : "nothing") + " (" +
         std::to_string(got.size()) + " rows, want " +
         std::to_string(want.size()) + ")";
}

inline std::string nameCell(const std::string& body) {
  std::string name = body.substr(0, 24);
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

// --- The shape of a bulletin ----------------------------------------------

// A bulletin as the test reads it back. It is complete when it has the whole
// layout: a title that counts its rows, the separator, rows of exactly the
// row shape of its pass, the bottom border, the credit line and the empty
// last line.
struct Shape {
  bool complete = false;
  std::string fault;                // what is wrong when not complete
  std::vector<std::string> bodies;  // newest first, 73 bytes each
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const std::string& body : bodies) out.push_back(nameCell(body));
    return out;
  }
};

inline Shape shapeOf(const std::string& bytes, BulletinPass pass) {
  const bool ansi = pass == BulletinPass::kAnsi;
  Shape shape;
  auto fault = [&](std::string why) {
    shape.fault = std::move(why);
    return shape;
  };
  if (bytes.size() < 4 || bytes.compare(bytes.size() - 4, 4, "\r\n\r\n") != 0)
    return fault("does not end with CR LF CR LF");
  std::vector<std::string> lines = crLfLines(bytes);
  size_t separator = 0;
  while (separator < lines.size() &&
         lines[separator].find('\xC7') == std::string::npos)
    ++separator;
  if (separator == lines.size()) return fault("no separator");

  std::string count;
  for (size_t i = 0; i < separator && count.empty(); ++i) {
    size_t at = lines[i].find("These are the last ");
    if (at == std::string::npos) continue;
    at += 19;
    while (at < lines[i].size() &&
           isdigit(static_cast<unsigned char>(lines[i][at])))
      count.push_back(lines[i][at++]);
  }

  const std::string prefixStart = ansi ? "\xBA \x1b[" : "\xBA ";
  const size_t prefixLength = ansi ? 9 : 2;
  const std::string suffix = ansi ? " \x1b[0;36m\xBA" : " \xBA";
  const std::string bottom =
      "\xC8" + std::string(75, '\xCD') + "\xBC" + (ansi ? "\x1b[0m" : "");
  size_t i = separator + 1;
  for (; i < lines.size() && lines[i] != bottom; ++i) {
    const std::string& row = lines[i];
    if (row.size() != prefixLength + 73 + suffix.size() ||
        row.compare(0, prefixStart.size(), prefixStart) != 0 ||
        row.compare(row.size() - suffix.size(), suffix.size(), suffix) != 0)
      return fault("row " + std::to_string(shape.bodies.size() + 1) +
                   " is not a whole row");
    shape.bodies.push_back(row.substr(prefixLength, 73));
  }
  if (i == lines.size()) return fault("no bottom border");
  if (i + 3 != lines.size() ||
      lines[i + 1].find(" \\ CALLROLL 3.0") == std::string::npos ||
      !lines[i + 2].empty())
    return fault("no credit line and empty last line after the bottom border");
  // The count text shows at most three digits.
  if (count != std::to_string(shape.bodies.size()).substr(0, 3))
    return fault("title counts " + count + " rows, the list holds " +
                 std::to_string(shape.bodies.size()));
  shape.complete = true;
  return shape;
}

// The error log without its first record when that one tells of a lock of
// the bulletins not had, which a run writes once and goes on.
inline std::string withoutLockRecord(const std::string& log) {
  constexpr std::string_view kNote = "(Went on without the lock ";
  size_t second = log.find("\r\n");
  if (second == std::string::npos ||
      log.compare(second + 2, kNote.size(), kNote) != 0)
    return log;
  size_t end = log.find("\r\n", second + 2);
  return end == std::string::npos ? log : log.substr(end + 2);
}

// --- Bulletins made for a test ---------------------------------------------

inline CallerRow callerRowFor(const std::string& name) {
  CallerRow row;
  row.nameCell = name;
  row.nameCell.resize(24, ' ');
  row.fromCell = "SOMEWHERE          ";
  row.dateCell = " Jan. 5";
  row.timeCell = " 9:05a";
  row.extra1Header = "Baud";
  row.extra1Cell = " 2400";
  row.extra2Header = "Node";
  row.extra2Cell = "  1 ";
  return row;
}

// A bulletin of the given pass listing `names`, newest first, as the sample
// board's runs write it.
inline std::string bulletinListing(BulletinPass pass,
                                   const std::vector<std::string>& names) {
  Settings settings;
  settings.boardTitle = "The Sample Board";
  settings.accentLetter = "b";
  RowStore store;
  for (size_t i = 1; i < names.size(); ++i) {
    StoredRow stored;
    stored.prefix = pass == BulletinPass::kAnsi ? "\xBA \x1b[1;35m" : "\xBA ";
    stored.body = rowBody(callerRowFor(names[i]));
    store.rows.push_back(stored);
  }
  return composeBulletin(pass, settings, callerRowFor(names.at(0)), store,
                         RowColour{1, 35});
}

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

inline std::vector<std::string> callerNames(const std::string& stem,
                                            int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back(stem + std::to_string(i));
  return names;
}

// The sample board's drop file with the given lines (1 to 52) replaced.
inline std::string sampleDropFile(const std::map<int, std::string>& lines) {
  return sampleBoardFile("DOOR.SYS", lines);
}

// The sample board's configuration with the given lines (1 to 16) replaced.
inline std::string sampleConfiguration(
    const std::map<int, std::string>& lines) {
  return sampleBoardFile("callroll.cfg", lines);
}

// --- Starting the program --------------------------------------------------
// (POSIX only: the Windows test build has the tests on the fake alone.)
#ifndef _WIN32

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

#endif  // _WIN32

}  // namespace callroll
