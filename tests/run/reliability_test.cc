// The door under many nodes, failing disks, kills and hostile input.
//
// Most tests start the program itself on scratch boards, as a board starts
// it; faults that a machine cannot make on demand go through the run sequence
// on the in-memory fake. After every fault, kill or hostile input each
// bulletin must be either its old bytes or a whole new bulletin.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "bulletin/writer.h"
#include "case_names.h"
#include "door_fixtures.h"
#include "platform/fake_platform.h"
#include "platform/posix_error.h"
#include "run/board_files.h"
#include "run/run.h"

namespace callroll {
namespace {

namespace fs = std::filesystem;

// Where two lists of names first differ ("" when they are equal), so that a
// failure on a list of thousands stays readable.
std::string firstDifference(const std::vector<std::string>& got,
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

std::string nameCell(const std::string& body) {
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

Shape shapeOf(const std::string& bytes, BulletinPass pass) {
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

// --- Bulletins made for a test ---------------------------------------------

CallerRow callerRowFor(const std::string& name) {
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
std::string bulletinListing(BulletinPass pass,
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

std::vector<std::string> callerNames(const std::string& stem, int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back(stem + std::to_string(i));
  return names;
}

// The sample board's drop file with the given lines (1 to 52) replaced.
std::string sampleDropFile(const std::map<int, std::string>& lines) {
  return sampleBoardFile("DOOR.SYS", lines);
}

// The sample board's configuration with the given lines (1 to 16) replaced.
std::string sampleConfiguration(const std::map<int, std::string>& lines) {
  return sampleBoardFile("callroll.cfg", lines);
}

// --- Starting the program --------------------------------------------------

// A build with AddressSanitizer (the program is built the same way) runs
// several times slower and holds freed memory back for a while.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

using Scratch = ScratchFolder;

struct Launch {
  fs::path folder;  // the working folder
  // The largest file the run may write (RLIMIT_FSIZE); beyond it a write
  // fails with EFBIG.
  rlim_t fileSizeLimit = RLIM_INFINITY;
  bool asNobody = false;  // give up root before the program starts
};

constexpr uid_t kNobody = 65534;
// A guard against a run that hangs: it is killed by SIGALRM, which the test
// then sees as a run that did not end by itself.
constexpr unsigned kHangGuardSeconds = 120;

// In a forked child: sets up the process as a board starts the door (standard
// input from /dev/null, the local screen to console.out in the working
// folder) and runs the program. Never returns.
[[noreturn]] void becomeProgram(const Launch& launch) {
  if (chdir(launch.folder.c_str()) != 0) _exit(127);
  int in = open("/dev/null", O_RDONLY);
  int out = open("/dev/null", O_WRONLY);
  if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(127);
  setenv("CALLROLL_CONSOLE", (launch.folder / "console.out").c_str(), 1);
  setenv("LANG", "C", 1);
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  unsetenv("COMSPEC");
  if (launch.fileSizeLimit != RLIM_INFINITY) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    struct rlimit limit = {launch.fileSizeLimit, launch.fileSizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
  }
  if (launch.asNobody && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
                          setuid(kNobody) != 0))
    _exit(127);
  alarm(kHangGuardSeconds);
  execl(CALLROLL_BINARY, "callroll", static_cast<char*>(nullptr));
  _exit(127);
}

pid_t start(const Launch& launch) {
  pid_t pid = fork();
  if (pid == 0) becomeProgram(launch);
  return pid;
}

struct Ending {
  int status = 0;
  long maxRssKb = 0;  // the peak resident memory of that run
  bool endedByItself() const { return WIFEXITED(status); }
};

Ending finish(pid_t pid) {
  Ending ending;
  struct rusage usage {};
  while (wait4(pid, &ending.status, 0, &usage) < 0 && errno == EINTR) {
  }
  ending.maxRssKb = usage.ru_maxrss;
  return ending;
}

Ending runProgram(const Launch& launch) { return finish(start(launch)); }

// A board folder holding a copy of the sample board.
class ScratchBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    copySampleBoard(scratch.path());
  }
  fs::path board() const { return scratch.path(); }
  Ending run() { return runProgram({board()}); }

  Scratch scratch;
};

// --- Many nodes at once ----------------------------------------------------

// Sixteen nodes, each with a working folder of its own (the configuration
// file has a fixed name), all keeping the list in one pair of bulletins.
TEST(MultinodeTest, SixteenCallersAtOnceAreAllRecordedTwentyTimesOver) {
  constexpr int kNodes = 16;
  constexpr int kRounds = 20;
  constexpr size_t kKept = 40;
  Scratch board;
  fs::create_directory(board / "bulletins");
  const fs::path ansi = board / "bulletins" / "LASTCALL.ANS";
  const fs::path plain = board / "bulletins" / "LASTCALL.ASC";
  std::vector<fs::path> nodes;
  for (int n = 1; n <= kNodes; ++n) {
    nodes.push_back(board / ("node" + std::to_string(n)));
    fs::create_directory(nodes.back());
    spit(nodes.back() / "callroll.cfg",
         sampleConfiguration({{3, plain.string()},
                              {4, ansi.string()},
                              {6, std::to_string(kKept)}}));
  }
  std::vector<std::string> before = callerNames("EARLIER CALLER ", 10);
  spit(ansi, bulletinListing(BulletinPass::kAnsi, before));
  spit(plain, bulletinListing(BulletinPass::kPlain, before));

  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::set<std::string> callers;
    for (int n = 1; n <= kNodes; ++n) {
      std::string name =
          "ROUND " + std::to_string(round) + " NODE " + std::to_string(n);
      callers.insert(name);
      spit(
          nodes[n - 1] / "DOOR.SYS",
          sampleDropFile(
              {{4, std::to_string(n)}, {10, name}, {20, n % 2 ? "GR" : "NG"}}));
    }
    std::vector<pid_t> runs;
    for (const fs::path& node : nodes) runs.push_back(start({node}));
    std::vector<Ending> endings;
    for (pid_t pid : runs) endings.push_back(finish(pid));
    for (const Ending& ending : endings) ASSERT_TRUE(ending.endedByItself());

    Shape ansiShape = shapeOf(slurp(ansi), BulletinPass::kAnsi);
    ASSERT_TRUE(ansiShape.complete) << ansiShape.fault;
    std::vector<std::string> names = ansiShape.names();
    size_t carried = std::min(before.size(), kKept - kNodes);
    ASSERT_EQ(names.size(), kNodes + carried);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.begin() + kNodes),
              callers);
    EXPECT_EQ(
        std::vector<std::string>(names.begin() + kNodes, names.end()),
        std::vector<std::string>(before.begin(), before.begin() + carried));

    Shape plainShape = shapeOf(slurp(plain), BulletinPass::kPlain);
    ASSERT_TRUE(plainShape.complete) << plainShape.fault;
    EXPECT_EQ(plainShape.bodies, ansiShape.bodies);
    for (const fs::path& node : nodes)
      EXPECT_FALSE(fs::exists(node / "Callroll.Err"))
          << slurp(node / "Callroll.Err");
    before = names;
  }
}

// --- Kills -----------------------------------------------------------------

// A board whose list is long enough that writing it takes a while, killed at
// random moments of run after run: the bulletins are always whole, each is
// its old version or the new one, and the next run reads the list on.
class KillTest : public ScratchBoardTest {};

TEST_F(KillTest, KilledRunsNeverLeaveATornBulletin) {
  constexpr int kKept = kSanitized ? 5000 : 30000;
  constexpr int kKills = 20;
  spit(board() / "callroll.cfg",
       sampleConfiguration({{6, std::to_string(kKept)}, {13, "N"}}));
  std::vector<std::string> list = callerNames("EARLIER CALLER ", kKept - 1);
  std::string oldAnsi = bulletinListing(BulletinPass::kAnsi, list);
  std::string oldPlain = bulletinListing(BulletinPass::kPlain, list);
  spit(board() / "LASTCALL.ANS", oldAnsi);
  spit(board() / "LASTCALL.ASC", oldPlain);

  // How long one run takes here sets the span the kills fall in.
  struct timespec begin, end;
  clock_gettime(CLOCK_MONOTONIC, &begin);
  spit(board() / "DOOR.SYS", sampleDropFile({{10, "TIMED CALLER"}}));
  ASSERT_TRUE(run().endedByItself());
  clock_gettime(CLOCK_MONOTONIC, &end);
  long spanUs = (end.tv_sec - begin.tv_sec) * 1000000L +
                (end.tv_nsec - begin.tv_nsec) / 1000;
  list.insert(list.begin(), "TIMED CALLER");
  list.resize(kKept);
  oldAnsi = slurp(board() / "LASTCALL.ANS");
  oldPlain = slurp(board() / "LASTCALL.ASC");

  unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(0, spanUs + spanUs / 4);
  for (int round = 1; round <= kKills + 1; ++round) {
    SCOPED_TRACE("run " + std::to_string(round));
    std::string caller = "CALLER " + std::to_string(round);
    spit(board() / "DOOR.SYS", sampleDropFile({{10, caller}}));
    pid_t pid = start({board()});
    if (round <= kKills) {
      long us = moment(random);
      struct timespec pause = {us / 1000000, (us % 1000000) * 1000};
      while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
      }
      kill(pid, SIGKILL);
      finish(pid);
    } else {
      // The last run is left to finish: it reads the list the kills left.
      ASSERT_TRUE(finish(pid).endedByItself());
    }

    std::vector<std::string> grown = list;
    grown.insert(grown.begin(), caller);
    grown.resize(kKept);
    std::string ansi = slurp(board() / "LASTCALL.ANS");
    if (ansi != oldAnsi) {
      Shape shape = shapeOf(ansi, BulletinPass::kAnsi);
      ASSERT_TRUE(shape.complete) << shape.fault;
      ASSERT_EQ(firstDifference(shape.names(), grown), "");
      list = grown;
      oldAnsi = ansi;
    }
    std::string plain = slurp(board() / "LASTCALL.ASC");
    if (plain != oldPlain) {
      Shape shape = shapeOf(plain, BulletinPass::kPlain);
      ASSERT_TRUE(shape.complete) << shape.fault;
      ASSERT_EQ(firstDifference(shape.names(), list), "");
      oldPlain = plain;
    }
    ASSERT_FALSE(fs::exists(board() / "Callroll.Err"));
  }
  EXPECT_EQ(list.front(), "CALLER " + std::to_string(kKills + 1));
}

// --- I/O faults through the fake -------------------------------------------

constexpr int kFakeKept = 1000;

enum class After { kOld, kNew, kAlone };  // kAlone: the new caller only

struct FaultCase {
  const char* name;
  // (operation, code, from) for FakePlatform::fail, failing for ever.
  std::vector<std::tuple<std::string, int, int>> faults;
  After ansi;
  After plain;
  const char* log;  // the error log afterwards ("" when none)
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class FaultTest : public ::testing::TestWithParam<FaultCase> {};

// The previous list holds 999 callers, so that the ANSI bulletin is written
// in more than one piece.
TEST_P(FaultTest, EndsAsSpecifiedAndLeavesNoBulletinTorn) {
  const FaultCase& c = GetParam();
  FakePlatform fake;
  fake.files["callroll.cfg"] =
      crLfFile({"x\\The Sample Board", "DOOR.SYS", kPlain, kAnsi, "5 255",
                std::to_string(kFakeKept), "1", "1", "0", "N", "1", "2", "N",
                "N", "0", "99"});
  fake.files["DOOR.SYS"] = sampleDropFile({{10, "NEW CALLER"}, {20, "GR"}});
  fake.time = ClockTime{1, 5, 9, 5};
  std::vector<std::string> list = callerNames("EARLIER CALLER ", kFakeKept - 1);
  const std::string oldAnsi = bulletinListing(BulletinPass::kAnsi, list);
  const std::string oldPlain = bulletinListing(BulletinPass::kPlain, list);
  ASSERT_GT(oldAnsi.size(), 64u * 1024);
  fake.files[kAnsi] = oldAnsi;
  fake.files[kPlain] = oldPlain;
  for (auto& [op, code, from] : c.faults) fake.fail(op, code, from);

  callroll::Run(fake.platform()).execute();

  std::vector<std::string> grown = list;
  grown.insert(grown.begin(), "NEW CALLER");
  auto expect = [&](const char* path, BulletinPass pass, After after,
                    const std::string& old) {
    SCOPED_TRACE(path);
    if (after == After::kOld) {
      EXPECT_EQ(fake.files[path], old);
      return;
    }
    Shape shape = shapeOf(fake.files[path], pass);
    ASSERT_TRUE(shape.complete) << shape.fault;
    EXPECT_EQ(firstDifference(shape.names(),
                              after == After::kNew
                                  ? grown
                                  : std::vector<std::string>{"NEW CALLER"}),
              "");
  };
  expect(kAnsi, BulletinPass::kAnsi, c.ansi, oldAnsi);
  expect(kPlain, BulletinPass::kPlain, c.plain, oldPlain);
  EXPECT_EQ(fake.files[kLog], c.log);
}

constexpr const char* kNote = "(Possibly in use on other Node ?)\r\n";

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    ::testing::Values(
        FaultCase{"PreviousBulletinUnreadable",
                  {{"file.read:LAST.ANS", fail::kDeviceIoError, 3}},
                  After::kAlone,
                  After::kAlone,
                  ""},
        FaultCase{"PreviousBulletinCannotBeOpened",
                  {{"files.openRead:LAST.ANS", fail::kPermissionDenied, 1}},
                  After::kAlone,
                  After::kAlone,
                  ""},
        // Neither the lock file nor a bulletin can be made there; the log
        // lives in the working folder.
        FaultCase{"BulletinFolderReadOnly",
                  {{"files.lock", fail::kPermissionDenied, 1},
                   {"files.openWrite", fail::kPermissionDenied, 1}},
                  After::kOld,
                  After::kOld,
                  "Error  70 at line # 500 \r\n(Possibly in use on other Node "
                  "?)\r\n"},
        FaultCase{"BulletinDiskFull",
                  {{"file.write:LAST.ANS", fail::kDiskFull, 1}},
                  After::kOld,
                  After::kOld,
                  "Error  61 at line # 500 \r\n(Possibly in use on other Node "
                  "?)\r\n"},
        // A full disk that takes no log record either: the record is lost,
        // nothing else.
        FaultCase{"WholeFileSystemFull",
                  {{"file.write", fail::kDiskFull, 1}},
                  After::kOld,
                  After::kOld,
                  ""},
        FaultCase{"AnsiWriteFailsMidway",
                  {{"file.write:LAST.ANS", fail::kDiskFull, 2}},
                  After::kOld,
                  After::kOld,
                  "Error  61 at line # 500 \r\n(Possibly in use on other Node "
                  "?)\r\n"},
        FaultCase{"AnsiReplaceFails",
                  {{"file.close:LAST.ANS", fail::kDeviceIoError, 1}},
                  After::kOld,
                  After::kOld,
                  "Error  57 at line # 500 \r\n(Possibly in use on other Node "
                  "?)\r\n"},
        FaultCase{"PlainWriteFailsMidway",
                  {{"file.write:LAST.ASC", fail::kDiskFull, 2}},
                  After::kNew,
                  After::kOld,
                  "Error  61 at line # 500 \r\n(Possibly in use on other Node "
                  "?)\r\n"},
        // The recovery's own failure is met by no handler: the run ends.
        FaultCase{"RecoveryCannotCreateTheBulletins",
                  {{"files.openRead:LAST.ANS", fail::kDeviceIoError, 1},
                   {"files.openWrite", fail::kPermissionDenied, 1}},
                  After::kOld,
                  After::kOld,
                  ""},
        // Another node holds the lock past the wait: the run goes on alone.
        FaultCase{"LockNotHadInTime",
                  {{"files.lock", fail::kDeviceTimeout, 1}},
                  After::kNew,
                  After::kNew,
                  ""}),
    CaseName());

// --- A node whose caller reads the list -----------------------------------

// The local console of one node, through which another node's whole run
// happens while this node's caller reads the list: the first wait for a key
// runs `meanwhile`. Every other call goes to the fake's console.
class ConsoleWithAnotherNode : public Console {
 public:
  ConsoleWithAnotherNode(Console& screen, std::function<void()> meanwhile)
      : screen_(screen), meanwhile_(std::move(meanwhile)) {}
  Status write(std::string_view bytes) override { return screen_.write(bytes); }
  Status clear() override { return screen_.clear(); }
  Status resetWindow() override { return screen_.resetWindow(); }
  bool waitKey(int timeoutMs, std::string* key) override {
    if (meanwhile_) std::exchange(meanwhile_, nullptr)();
    return screen_.waitKey(timeoutMs, key);
  }
  Status beep() override { return screen_.beep(); }
  Status tone(int hertz, double ticks) override {
    return screen_.tone(hertz, ticks);
  }
  Status openChannel() override { return screen_.openChannel(); }
  bool channelOpen() const override { return screen_.channelOpen(); }
  Status channelWrite(std::string_view bytes) override {
    return screen_.channelWrite(bytes);
  }
  Status closeChannel() override { return screen_.closeChannel(); }

 private:
  Console& screen_;
  std::function<void()> meanwhile_;
};

// Node A's caller reads the ANSI list while node B records its caller in
// both bulletins; A's plain pass comes after. The lock is not held while A
// waits, and neither bulletin loses B's caller.
TEST(MultinodeTest, ACallerReadingTheListCostsNoOtherNodeItsPlaceOnTheList) {
  FakePlatform fake;
  fake.files["callroll.cfg"] =
      crLfFile({"x\\The Sample Board", "DOOR.SYS", kPlain, kAnsi, "5 255", "40",
                "1", "1", "0", "N", "1", "2", "Y", "N", "0", "99"});
  fake.files["DOOR.SYS"] = sampleDropFile({{10, "CALLER ON NODE A"}});
  fake.time = ClockTime{1, 5, 9, 5};
  const std::vector<std::string> before = callerNames("EARLIER CALLER ", 3);
  fake.files[kAnsi] = bulletinListing(BulletinPass::kAnsi, before);
  fake.files[kPlain] = bulletinListing(BulletinPass::kPlain, before);

  // Node B has a screen, a line and a clock of its own; the files are A's.
  FakePlatform other;
  other.time = fake.time;
  Platform& b = other.platform();
  Platform nodeB{fake.platform().files, b.line, b.ports, b.console, b.clock,
                 b.environment};
  bool lockHeldWhileWaiting = true;
  ConsoleWithAnotherNode console(fake.platform().console, [&] {
    lockHeldWhileWaiting = fake.eventsNamed("files.lock").size() !=
                           fake.eventsNamed("files.unlock").size();
    fake.files["DOOR.SYS"] = sampleDropFile({{10, "CALLER ON NODE B"}});
    callroll::Run(nodeB).execute();
  });
  Platform& a = fake.platform();
  Platform nodeA{a.files, a.line, a.ports, console, a.clock, a.environment};
  callroll::Run(nodeA).execute();

  EXPECT_FALSE(lockHeldWhileWaiting);
  EXPECT_FALSE(fake.files.count(kLog)) << fake.files[kLog];
  std::vector<std::string> list = {"CALLER ON NODE B", "CALLER ON NODE A"};
  list.insert(list.end(), before.begin(), before.end());
  Shape ansi = shapeOf(fake.files[kAnsi], BulletinPass::kAnsi);
  ASSERT_TRUE(ansi.complete) << ansi.fault;
  EXPECT_EQ(ansi.names(), list);
  Shape plain = shapeOf(fake.files[kPlain], BulletinPass::kPlain);
  ASSERT_TRUE(plain.complete) << plain.fault;
  EXPECT_EQ(plain.names(), list);
}

// What happens to the ANSI bulletin while node A's caller reads it, and
// whether A's plain pass then writes the plain bulletin of its own list.
struct MeanwhileCase {
  const char* name;
  friend void PrintTo(const MeanwhileCase& c, std::ostream* os) {
    *os << c.name;
  }
  std::function<void(FakePlatform&)> meanwhile;
  bool plainWritten;
  bool readBack;  // the plain pass reads the ANSI bulletin to compare it
};

class PlainPassCheckTest : public ::testing::TestWithParam<MeanwhileCase> {};

TEST_P(PlainPassCheckTest, WritesThePlainBulletinOnlyOverItsOwnAnsiBulletin) {
  const MeanwhileCase& c = GetParam();
  FakePlatform fake;
  fake.files["callroll.cfg"] =
      crLfFile({"x\\The Sample Board", "DOOR.SYS", kPlain, kAnsi, "5 255",
                "40", "1", "1", "0", "N", "1", "2", "Y", "N", "0", "99"});
  fake.files["DOOR.SYS"] = sampleDropFile({{10, "CALLER ON NODE A"}});
  fake.time = ClockTime{1, 5, 9, 5};
  const std::vector<std::string> before = callerNames("EARLIER CALLER ", 3);
  fake.files[kAnsi] = bulletinListing(BulletinPass::kAnsi, before);
  fake.files[kPlain] = bulletinListing(BulletinPass::kPlain, before);
  const std::string oldPlain = fake.files[kPlain];

  ConsoleWithAnotherNode console(fake.platform().console,
                                 [&] { c.meanwhile(fake); });
  Platform& a = fake.platform();
  Platform nodeA{a.files, a.line, a.ports, console, a.clock, a.environment};
  callroll::Run(nodeA).execute();

  auto plainLock = std::find(fake.events.rbegin(), fake.events.rend(),
                             std::string("files.lock:") + kAnsi + ".lck");
  ASSERT_NE(plainLock, fake.events.rend());
  bool readBack = std::find(fake.events.rbegin(), plainLock,
                            std::string("files.openRead:") + kAnsi) !=
                  plainLock;
  EXPECT_EQ(readBack, c.readBack);
  if (!c.plainWritten) {
    EXPECT_EQ(fake.files[kPlain], oldPlain);
    return;
  }
  std::vector<std::string> list = {"CALLER ON NODE A"};
  list.insert(list.end(), before.begin(), before.end());
  Shape plain = shapeOf(fake.files[kPlain], BulletinPass::kPlain);
  ASSERT_TRUE(plain.complete) << plain.fault;
  EXPECT_EQ(plain.names(), list);
}

void rewriteAnsi(FakePlatform& fake, const std::string& bytes) {
  std::unique_ptr<OutputFile> out;
  ASSERT_TRUE(fake.platform().files.openWrite(kAnsi, &out).ok());
  ASSERT_TRUE(out->write(bytes).ok());
  ASSERT_TRUE(out->close().ok());
}

INSTANTIATE_TEST_SUITE_P(
    Meanwhile, PlainPassCheckTest,
    ::testing::Values(
        // The file is the one A wrote: A need not read it back.
        MeanwhileCase{"Nothing", [](FakePlatform&) {}, true, false},
        MeanwhileCase{"ReplacedWithTheSameBytes",
                      [](FakePlatform& fake) {
                        rewriteAnsi(fake, fake.files[kAnsi]);
                      },
                      true, true},
        MeanwhileCase{"ReplacedWithAnotherList",
                      [](FakePlatform& fake) {
                        rewriteAnsi(fake,
                                    bulletinListing(BulletinPass::kAnsi,
                                                    callerNames("OTHER ", 5)));
                      },
                      false, true},
        MeanwhileCase{"ChangedInPlace",
                      [](FakePlatform& fake) { fake.files[kAnsi] += "\r\n"; },
                      false, true},
        // Without the file's identity A compares the text instead.
        MeanwhileCase{"IdentityUnknown",
                      [](FakePlatform& fake) {
                        fake.fail("files.identify", fail::kDeviceIoError);
                      },
                      true, true}),
    CaseName());

// --- I/O faults on the real file layer -------------------------------------

// The bulletins in a folder of their own, the working folder beside it.
class FolderFaultTest : public ScratchBoardTest {
 protected:
  void SetUp() override {
    ScratchBoardTest::SetUp();
    fs::create_directory(board() / "bulletins");
    ansi = board() / "bulletins" / "LASTCALL.ANS";
    plain = board() / "bulletins" / "LASTCALL.ASC";
    spit(board() / "callroll.cfg",
         sampleConfiguration({{3, plain.string()},
                              {4, ansi.string()},
                              {6, std::to_string(kListed)},
                              {13, "N"}}));
    list = callerNames("EARLIER CALLER ", kListed - 1);
    spit(ansi, bulletinListing(BulletinPass::kAnsi, list));
    spit(plain, bulletinListing(BulletinPass::kPlain, list));
    oldAnsi = slurp(ansi);
    oldPlain = slurp(plain);
  }

  // Files in the bulletin folder other than the two bulletins and the lock.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(board() / "bulletins")) {
      std::string name = entry.path().filename();
      if (name != "LASTCALL.ANS" && name != "LASTCALL.ASC" &&
          name != "LASTCALL.ANS.lck")
        out.push_back(name);
    }
    return out;
  }

  void expectBulletinsUntouched() {
    EXPECT_EQ(slurp(ansi), oldAnsi);
    EXPECT_EQ(slurp(plain), oldPlain);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }

  static constexpr int kListed = 3000;
  fs::path ansi, plain;
  std::vector<std::string> list;
  std::string oldAnsi, oldPlain;
};

TEST_F(FolderFaultTest, ReadOnlyBulletinFolderIsLoggedAndLeavesThemWhole) {
  bool root = geteuid() == 0;
  if (root) {
    // Root writes anywhere; the run gives root up, so the board must be
    // open to the user it becomes.
    fs::permissions(board(), fs::perms::all);
    fs::permissions(board() / "DOOR.SYS", fs::perms::all);
    fs::permissions(board() / "callroll.cfg", fs::perms::all);
  }
  fs::permissions(board() / "bulletins",
                  fs::perms::owner_read | fs::perms::owner_exec |
                      fs::perms::others_read | fs::perms::others_exec);
  Ending ending = runProgram({board(), RLIM_INFINITY, root});
  if (root && WEXITSTATUS(ending.status) == 127)
    GTEST_SKIP() << "running as root and cannot become user " << kNobody;
  ASSERT_TRUE(ending.endedByItself());
  EXPECT_EQ(slurp(board() / "Callroll.Err"),
            std::string("Error  70 at line # 500 \r\n") + kNote);
  expectBulletinsUntouched();
}

// The file-size limit makes the write of the new ANSI bulletin fail after
// its first pieces, as a disk that fills up under it would.
TEST_F(FolderFaultTest, WriteFailingMidwayIsLoggedAndLeavesTheOldBulletin) {
  ASSERT_GT(oldAnsi.size(), 3u * 64 * 1024);
  Ending ending = runProgram({board(), 2 * 64 * 1024 + 100});
  ASSERT_TRUE(ending.endedByItself());
  EXPECT_EQ(slurp(board() / "Callroll.Err"),
            "Error  " + std::to_string(failureCode(EFBIG, ansi)) +
                " at line # 500 \r\n" + kNote);
  expectBulletinsUntouched();
}

// Runs the program with the bulletin folder on a file system of its own that
// is full to the last byte: a small tmpfs mounted in a user and mount
// namespace of a child, which copies what the run left there back out into
// `after` before the namespace goes. Returns the child's exit code: 0 when
// the run ended by itself, kNoNamespace when the machine allows no such
// namespace.
constexpr int kNoNamespace = 120;

int runOnFullFileSystem(const fs::path& board, const fs::path& folder,
                        const fs::path& after) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder))
    files[entry.path().filename()] = slurp(entry.path());
  uid_t uid = geteuid();
  gid_t gid = getegid();
  pid_t pid = fork();
  if (pid != 0) return WEXITSTATUS(finish(pid).status);

  auto write = [](const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY);
    bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) ==
                             static_cast<ssize_t>(text.size());
    if (fd >= 0) close(fd);
    return ok;
  };
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
      !write("/proc/self/setgroups", "deny") ||
      !write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("callroll-full", folder.c_str(), "tmpfs", 0, "size=1m") != 0)
    _exit(kNoNamespace);
  for (auto& [name, bytes] : files) spit(folder / name, bytes);
  {
    // Fills what is left, page by page.
    int fd = open((folder / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
    std::string page(4096, 'x');
    while (fd >= 0 && ::write(fd, page.data(), page.size()) > 0) {
    }
    while (fd >= 0 && ::write(fd, page.data(), 1) > 0) {
    }
    if (fd >= 0) close(fd);
  }
  Ending ending = runProgram({board});
  fs::create_directory(after);
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename() != "filler")
      spit(after / entry.path().filename(), slurp(entry.path()));
  _exit(ending.endedByItself() ? 0 : 1);
}

TEST_F(FolderFaultTest, FullFileSystemIsLoggedAndLeavesTheBulletinsWhole) {
  int code =
      runOnFullFileSystem(board(), board() / "bulletins", board() / "after");
  if (code == kNoNamespace)
    GTEST_SKIP() << "no user and mount namespace for a small file system here";
  ASSERT_EQ(code, 0);
  EXPECT_EQ(slurp(board() / "Callroll.Err"),
            std::string("Error  61 at line # 500 \r\n") + kNote);
  EXPECT_EQ(slurp(board() / "after" / "LASTCALL.ANS"), oldAnsi);
  EXPECT_EQ(slurp(board() / "after" / "LASTCALL.ASC"), oldPlain);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(board() / "after"))
    left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"LASTCALL.ANS", "LASTCALL.ANS.lck",
                                            "LASTCALL.ASC"}));
}

// --- Hostile bytes ---------------------------------------------------------

const std::string kControlBytes = std::string("A\0B", 3) +
                                  "\x1b[2J\x1b[5mC\xc8"
                                  "D\xff";
constexpr size_t kMegabyte = 1 << 20;

// What a run makes of a hostile input file.
enum class Reaction {
  kConfigurationBox,  // the box on the local screen, bulletins untouched
  kDropFileBox,       // the box on the local screen, bulletins untouched
  kNotRecorded,       // nothing at all happens (a level on the first list)
  kRecorded,          // the caller is on top of both bulletins
  kAlone,             // the caller alone in both bulletins
  kPortFileBox,       // the box after pass Ansi: the plain bulletin untouched
};

struct HostileCase {
  const char* name;
  const char* file;  // the input file, in the board folder
  std::function<std::string()> contents;
  Reaction reaction;
  // Checks of the ANSI bulletin written, where the reaction writes one.
  std::function<void(const std::string& ansi, const Shape& shape)> check;
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileTest : public ScratchBoardTest,
                    public ::testing::WithParamInterface<HostileCase> {};

// The peak memory of a run must stay within a fixed allowance plus a few
// times its input; a sanitizer build gets a larger allowance of its own.
constexpr long kMemoryAllowanceKb = (kSanitized ? 512 : 64) * 1024;

TEST_P(HostileTest, ReactsAsSpecifiedWithinBoundedMemory) {
  const HostileCase& c = GetParam();
  // A list of one caller from an earlier run, and a sign on the plain
  // bulletin that shows whether this run rewrites it.
  ASSERT_TRUE(run().endedByItself());
  spit(board() / "LASTCALL.ASC", "old plain");
  const std::string oldAnsi = slurp(board() / "LASTCALL.ANS");
  fs::remove(board() / "console.out");
  {
    std::string contents = c.contents();
    spit(board() / c.file, contents);
  }  // the test holds no copy while the run's memory is measured
  // A caller on the third port, whose addresses come from Com3.Def.
  if (std::string(c.file) == "Com3.Def")
    spit(board() / "DOOR.SYS", sampleDropFile({{1, "COM3:"}}));
  uintmax_t input = 0;
  for (const auto& entry : fs::directory_iterator(board()))
    if (entry.is_regular_file()) input += entry.file_size();

  Ending ending = run();
  ASSERT_TRUE(ending.endedByItself()) << "status " << ending.status;
  EXPECT_LE(ending.maxRssKb,
            kMemoryAllowanceKb + 4 * static_cast<long>(input / 1024));

  std::string console = slurp(board() / "console.out");
  std::string ansi = slurp(board() / "LASTCALL.ANS");
  std::string plain = slurp(board() / "LASTCALL.ASC");
  EXPECT_FALSE(fs::exists(board() / "Callroll.Err"));
  switch (c.reaction) {
    case Reaction::kConfigurationBox:
      EXPECT_NE(console.find("Something is WRONG with  CALLROLL.CFG."),
                std::string::npos);
      EXPECT_EQ(ansi, oldAnsi);
      EXPECT_EQ(plain, "old plain");
      return;
    case Reaction::kDropFileBox:
      EXPECT_NE(console.find(" CALLROLL reports it Cannot find "),
                std::string::npos);
      EXPECT_EQ(ansi, oldAnsi);
      EXPECT_EQ(plain, "old plain");
      return;
    case Reaction::kNotRecorded:
      EXPECT_EQ(console, "");
      EXPECT_EQ(ansi, oldAnsi);
      EXPECT_EQ(plain, "old plain");
      return;
    case Reaction::kPortFileBox: {
      std::string box =
          "ERROR!!_____ Com3.DEF  not defined properly or missing..\r\n";
      ASSERT_GE(console.size(), box.size());
      EXPECT_EQ(console.substr(console.size() - box.size()), box);
      EXPECT_EQ(plain, "old plain");
      break;
    }
    case Reaction::kRecorded:
    case Reaction::kAlone: {
      Shape plainShape = shapeOf(plain, BulletinPass::kPlain);
      ASSERT_TRUE(plainShape.complete) << plainShape.fault;
      EXPECT_EQ(plainShape.bodies, shapeOf(ansi, BulletinPass::kAnsi).bodies);
      break;
    }
  }
  Shape shape = shapeOf(ansi, BulletinPass::kAnsi);
  ASSERT_TRUE(shape.complete) << shape.fault;
  EXPECT_EQ(shape.bodies.size(), c.reaction == Reaction::kAlone ? 1u : 2u);
  if (c.check) c.check(ansi, shape);
  // The next run reads the list on.
  ASSERT_TRUE(run().endedByItself());
  EXPECT_TRUE(
      shapeOf(slurp(board() / "LASTCALL.ANS"), BulletinPass::kAnsi).complete);
}

std::string tenMegabytesOf(const std::string& pattern) {
  std::string out = pattern;
  while (out.size() < 10 * kMegabyte) out += out;
  out.resize(10 * kMegabyte);
  return out;
}

// A previous ANSI bulletin of the sample board whose one row is `row`.
std::string previousBulletinWithRow(const std::string& row) {
  std::vector<std::string> lines =
      crLfLines(bulletinListing(BulletinPass::kAnsi, {"EARLIER CALLER"}));
  auto it = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("EARLIER CALLER") != std::string::npos;
  });
  *it = row;
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out.substr(0, out.size() - 2);  // the last line was the empty one
}

const std::string kRowPrefix = "\xBA \x1b[1;35m";

INSTANTIATE_TEST_SUITE_P(
    Inputs, HostileTest,
    ::testing::Values(
        // The title is taken as written, control bytes and all.
        HostileCase{"ConfigurationTitleWithControlBytes", "callroll.cfg",
                    [] {
                      return sampleConfiguration({{1, "x\\" + kControlBytes}});
                    },
                    Reaction::kRecorded,
                    [](const std::string& ansi, const Shape&) {
                      EXPECT_NE(ansi.find(kControlBytes), std::string::npos);
                    }},
        HostileCase{"ConfigurationTitleOfAMegabyte", "callroll.cfg",
                    [] {
                      return sampleConfiguration(
                          {{1, "x\\" + std::string(kMegabyte, 'T')}});
                    },
                    Reaction::kRecorded,
                    [](const std::string& ansi, const Shape&) {
                      EXPECT_NE(ansi.find(std::string(kMegabyte, 'T')),
                                std::string::npos);
                    }},
        // A numeric line of control bytes reads as 0: the list keeps one.
        HostileCase{"ConfigurationNumberOfControlBytes", "callroll.cfg",
                    [] {
                      return sampleConfiguration({{6, kControlBytes}});
                    },
                    Reaction::kAlone, nullptr},
        // Sixteen lines are read; a file of one line is too short.
        HostileCase{"ConfigurationOfTenMegabytesWithoutALineEnd",
                    "callroll.cfg",
                    [] { return tenMegabytesOf("x\\\x1b\xff"); },
                    Reaction::kConfigurationBox, nullptr},
        // No file's name holds a NUL; the path names no file.
        HostileCase{"DropFilePathWithANul", "callroll.cfg",
                    [] {
                      return sampleConfiguration(
                          {{2, std::string("DOOR.SYS\0.BAK", 13)}});
                    },
                    Reaction::kDropFileBox, nullptr},
        // Control bytes of a caller's name never reach a bulletin.
        HostileCase{"DropFileNameWithControlBytes", "DOOR.SYS",
                    [] {
                      return sampleDropFile({{10, kControlBytes}});
                    },
                    Reaction::kRecorded,
                    [](const std::string& ansi, const Shape& shape) {
                      EXPECT_EQ(shape.bodies[0].substr(0, 25),
                                "A?B?[2J?[5mC?D?         \xB3");
                      EXPECT_EQ(ansi.find('\0'), std::string::npos);
                    }},
        HostileCase{
            "DropFileNameOfAMegabyte", "DOOR.SYS",
            [] {
              return sampleDropFile({{10, std::string(kMegabyte, 'N')}});
            },
            Reaction::kRecorded,
            [](const std::string&, const Shape& shape) {
              EXPECT_EQ(shape.bodies[0].substr(0, 25),
                        std::string(24, 'N') + "\xB3");
            }},
        // One line, the port: the level reads as 0, which the sample's
        // short first list holds, so the caller is not recorded.
        HostileCase{
            "DropFileOfTenMegabytesWithoutALineEnd", "DOOR.SYS",
            [] { return tenMegabytesOf(std::string("\0\x1b\xc8\xff", 4)); },
            Reaction::kNotRecorded, nullptr},
        // Carried rows keep their bytes.
        HostileCase{"PreviousRowWithControlBytes", "LASTCALL.ANS",
                    [] {
                      std::string body = kControlBytes;
                      body.erase(body.find('\xc8'), 1);
                      body.resize(73, '\xff');
                      return previousBulletinWithRow(kRowPrefix + body +
                                                     " \x1b[0;36m\xBA");
                    },
                    Reaction::kRecorded,
                    [](const std::string&, const Shape& shape) {
                      std::string body = kControlBytes;
                      body.erase(body.find('\xc8'), 1);
                      body.resize(73, '\xff');
                      EXPECT_EQ(shape.bodies[1], body);
                    }},
        // A row holding code 200 is the bottom border: no row is carried.
        HostileCase{
            "PreviousRowWithByte200", "LASTCALL.ANS",
            [] { return previousBulletinWithRow(kRowPrefix + kControlBytes); },
            Reaction::kAlone, nullptr},
        HostileCase{"PreviousRowOfAMegabyte", "LASTCALL.ANS",
                    [] {
                      return previousBulletinWithRow(
                          kRowPrefix + std::string(kMegabyte, 'R'));
                    },
                    Reaction::kRecorded,
                    [](const std::string&, const Shape& shape) {
                      EXPECT_EQ(shape.bodies[1], std::string(73, 'R'));
                    }},
        // No separator before the end of the file: recovered.
        HostileCase{
            "PreviousBulletinOfTenMegabytesWithoutALineEnd", "LASTCALL.ANS",
            [] { return tenMegabytesOf(std::string("\0\x1b\xc8\xff", 4)); },
            Reaction::kAlone, nullptr},
        // The port-address file is read after pass Ansi; none of these
        // gives a register address.
        HostileCase{
            "PortFileOfControlBytes", "Com3.Def",
            [] { return kControlBytes + "\r\n" + kControlBytes + "\r\n"; },
            Reaction::kPortFileBox, nullptr},
        HostileCase{"PortFileNumberOfAMegabyte", "Com3.Def",
                    [] { return std::string(kMegabyte, '7') + "\r\n"; },
                    Reaction::kPortFileBox, nullptr},
        HostileCase{"PortFileOfTenMegabytesWithoutALineEnd", "Com3.Def",
                    [] { return tenMegabytesOf(" "); }, Reaction::kPortFileBox,
                    nullptr}),
    CaseName());

}  // namespace
}  // namespace callroll
