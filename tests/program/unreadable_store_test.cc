// The program on a list it cannot read, and on pending callers it did not
// write: a store the board's user may write but not read, memory that runs
// out at every limit, pending files of hostile bytes, and pending writers
// killed mid-way. No caller whose run ended well is lost, and nothing
// outside the cell rules reaches a bulletin.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bulletin/writer.h"
#include "support/bulletin_shape.h"
#include "support/clock.h"
#include "support/posix/program.h"

namespace callroll {
namespace {

constexpr int kEarlier = 40;

// The sample board with a list of kEarlier callers, `kept` kept, the list
// not shown.
class StoreBoardTest : public ScratchBoardTest {
 protected:
  void SetUp() override {
    ScratchBoardTest::SetUp();
    writeWholeFile(board() / "callroll.cfg",
                   sampleConfiguration({{6, "300"}, {13, "N"}}));
    earlier = callerNames("EARLIER ", kEarlier);
    writeWholeFile(board() / "LASTCALL.ANS",
                   bulletinListing(BulletinPass::kAnsi, earlier));
    writeWholeFile(board() / "LASTCALL.ASC",
                   bulletinListing(BulletinPass::kPlain, earlier));
  }
  void setCaller(const std::string& name) {
    writeWholeFile(board() / "DOOR.SYS", sampleDropFile({{10, name}}));
  }
  std::vector<std::string> listed(const char* name, BulletinPass pass) {
    Shape shape = shapeOf(readWholeFile(board() / name), pass);
    EXPECT_TRUE(shape.complete) << name << ": " << shape.fault;
    return shape.names();
  }
  // Whether every one of `names` is in both bulletins, and the two agree.
  void expectListed(const std::vector<std::string>& names) {
    const std::vector<std::string> ansi =
        listed("LASTCALL.ANS", BulletinPass::kAnsi);
    EXPECT_EQ(listed("LASTCALL.ASC", BulletinPass::kPlain), ansi);
    for (const std::string& name : names)
      EXPECT_NE(std::find(ansi.begin(), ansi.end(), name), ansi.end())
          << name << " lost";
  }
  std::vector<std::string> namesIn(const std::string& start) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(board())) {
      std::string name = entry.path().filename().string();
      if (name.starts_with(start)) names.push_back(name);
    }
    return names;
  }

  std::vector<std::string> earlier;
};

// A store the board's user may write but not read. Root reads anything, so
// as root the door runs as another user, who owns the board's files.
TEST_F(StoreBoardTest, AStoreThatCannotBeReadKeepsEveryCaller) {
  const bool asNobody = geteuid() == 0;
  if (asNobody) {
    fs::permissions(board(), fs::perms::all);
    for (const auto& entry : fs::directory_iterator(board()))
      ASSERT_EQ(::chown(entry.path().c_str(), kNobody, kNobody), 0);
  }
  const std::string ansi = readWholeFile(board() / "LASTCALL.ANS");
  const std::string plain = readWholeFile(board() / "LASTCALL.ASC");
  ASSERT_EQ(::chmod((board() / "LASTCALL.ANS").c_str(), 0220), 0);
  setCaller("UNREAD CALLER");
  Ending ending = runProgram({board(), RLIM_INFINITY, asNobody});
  if (asNobody && WEXITSTATUS(ending.status) == 127)
    GTEST_SKIP() << "running as root and cannot become user " << kNobody;
  ASSERT_TRUE(ending.endedByItself());
  ASSERT_EQ(::chmod((board() / "LASTCALL.ANS").c_str(), 0660), 0);
  EXPECT_EQ(readWholeFile(board() / "LASTCALL.ANS"), ansi);
  EXPECT_EQ(readWholeFile(board() / "LASTCALL.ASC"), plain);
  const std::vector<std::string> pending = namesIn("LASTCALL.ANS.pending.");
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(readWholeFile(board() / "Callroll.Err"),
            "Error  70 at line # 400 \r\n(Could not read LASTCALL.ANS: caller "
            "left pending in " +
                pending[0] + ")\r\n");

  setCaller("NEXT CALLER");
  ASSERT_TRUE(runProgram({board(), RLIM_INFINITY, asNobody}).endedByItself());
  std::vector<std::string> all = earlier;
  all.insert(all.begin(), {"NEXT CALLER", "UNREAD CALLER"});
  EXPECT_EQ(listed("LASTCALL.ANS", BulletinPass::kAnsi), all);
  EXPECT_TRUE(namesIn("LASTCALL.ANS.pending.").empty());
}

// At every address-space limit from 4 to 24 MB the run ends by itself, and
// every caller whose run ended well (no box, no record but one of a caller
// left pending) is listed once the limit is gone, with every earlier caller.
TEST_F(StoreBoardTest, MemoryRunningOutAtAnyLimitLosesNoCallerThatEndedWell) {
  if (kSanitized)
    GTEST_SKIP() << "a sanitizer's shadow memory fits no address-space limit";
  // The largest list the configuration allows makes the store's memory
  // count.
  writeWholeFile(board() / "callroll.cfg",
                 sampleConfiguration({{6, "32764"}, {13, "N"}}));
  constexpr rlim_t kStepKb = 256;
  std::vector<std::string> endedWell = earlier;
  int unread = 0;  // runs whose memory ran out reading the list
  for (rlim_t kb = 4096; kb <= 24576; kb += kStepKb) {
    SCOPED_TRACE(std::to_string(kb) + " KB");
    const std::string caller = "LIMIT " + std::to_string(kb);
    setCaller(caller);
    fs::remove(board() / "console.out");
    const std::string logBefore = readWholeFile(board() / "Callroll.Err");
    Launch launch{board()};
    launch.addressSpaceLimit = kb * 1024;
    Ending ending = runProgram(launch);
    ASSERT_TRUE(ending.endedByItself()) << "status " << ending.status;
    const std::string log =
        readWholeFile(board() / "Callroll.Err").substr(logBefore.size());
    const std::string console = readWholeFile(board() / "console.out");
    const bool boxed = console.find("CALLROLL") != std::string::npos ||
                       console.find("ERROR!!") != std::string::npos;
    const bool pendingOnly =
        log.empty() || (log.find("left pending in") != std::string::npos &&
                        log.find("Could not leave") == std::string::npos);
    if (WEXITSTATUS(ending.status) == 0 && !boxed && pendingOnly)
      endedWell.push_back(caller);
    if (log.find("(Could not read LASTCALL.ANS") != std::string::npos) ++unread;
  }
  EXPECT_GT(unread, 0) << "no limit made the reading run out of memory";
  setCaller("LAST CALLER");
  ASSERT_TRUE(run().endedByItself());
  endedWell.push_back("LAST CALLER");
  expectListed(endedWell);
  EXPECT_TRUE(namesIn("LASTCALL.ANS.pending.").empty());
}

// A pending caller's row whose cells are all `cell`.
std::string pendingRowOf(const std::string& cell) {
  CallerRow row = callerRowFor("PENDING");
  row.nameCell = (cell + std::string(24, ' ')).substr(0, 24);
  row.fromCell = (cell + std::string(19, ' ')).substr(0, 19);
  return rowBody(row) + "\r\n";
}

// Pending files of hostile bytes: those of the row layout are taken in with
// their cells cleaned, the others moved aside and logged once.
TEST_F(StoreBoardTest, HostilePendingBytesNeverReachABulletin) {
  const std::string hostile =
      std::string("\xC8\x1b[2J\x1b[5m\0\0\xFF\xFF\x7F\x01ZZZZZZZZZ", 24);
  const std::string prefix = "LASTCALL.ANS.pending.otherhost.";
  writeWholeFile(board() / (prefix + "1.1"), pendingRowOf(hostile));
  // The list's own bottom border, as a pending file.
  const std::string border =
      "\xC8" + std::string(layout::kBoxWidth, '\xCD') + "\xBC\r\n";
  writeWholeFile(board() / (prefix + "2.1"), border);
  writeWholeFile(board() / (prefix + "3.1"), std::string(75, '\0'));
  writeWholeFile(board() / (prefix + "4.1"), std::string(75, '\xFF'));
  setCaller("NEW CALLER");
  ASSERT_TRUE(run().endedByItself());

  for (const char* name : {"LASTCALL.ANS", "LASTCALL.ASC"}) {
    SCOPED_TRACE(name);
    Shape shape =
        shapeOf(readWholeFile(board() / name),
                name == std::string("LASTCALL.ANS") ? BulletinPass::kAnsi
                                                    : BulletinPass::kPlain);
    ASSERT_TRUE(shape.complete) << shape.fault;
    ASSERT_EQ(shape.bodies.size(), kEarlier + 2u);
    for (const std::string& body : shape.bodies)
      for (char c : body) {
        const unsigned char byte = static_cast<unsigned char>(c);
        EXPECT_FALSE(byte < 32 || byte == 127 || byte == 200 || byte == 255)
            << "byte " << int(byte) << " in " << body;
      }
    EXPECT_EQ(shape.bodies[1].substr(0, 24), "??[2J?[5m??????ZZZZZZZZZ");
  }
  std::vector<std::string> aside = namesIn(prefix);
  std::sort(aside.begin(), aside.end());
  EXPECT_EQ(aside,
            (std::vector<std::string>{prefix + "2.1.bad", prefix + "3.1.bad",
                                      prefix + "4.1.bad"}));
  const std::string log = readWholeFile(board() / "Callroll.Err");
  for (const std::string& name : aside)
    EXPECT_NE(log.find("(Pending caller not taken in: " + name + ")"),
              std::string::npos)
        << log;
  // Logged once: the next run neither takes them in nor logs them.
  setCaller("NEXT CALLER");
  ASSERT_TRUE(run().endedByItself());
  EXPECT_EQ(readWholeFile(board() / "Callroll.Err"), log);
}

// A pending file of no row whose set-aside name is taken (by a file set
// aside before under a name used again): the old one is kept, the new one
// goes to a name of its own, and it is logged once.
TEST_F(StoreBoardTest, ASetAsideNameTakenAlreadyIsKeptAndLoggedOnce) {
  const std::string bad = "LASTCALL.ANS.pending.otherhost.5.1";
  writeWholeFile(board() / bad, "no row\r\n");
  writeWholeFile(board() / (bad + ".bad"), "set aside before\r\n");
  setCaller("NEW CALLER");
  ASSERT_TRUE(run().endedByItself());
  std::vector<std::string> names = namesIn(bad);
  ASSERT_EQ(names.size(), 2u);
  std::erase(names, bad + ".bad");
  ASSERT_EQ(names.size(), 1u) << names[0];
  const std::string aside = names[0];
  EXPECT_TRUE(aside.starts_with(bad + ".") && aside.ends_with(".bad")) << aside;
  EXPECT_EQ(readWholeFile(board() / aside), "no row\r\n");
  EXPECT_EQ(readWholeFile(board() / (bad + ".bad")), "set aside before\r\n");
  const std::string log = readWholeFile(board() / "Callroll.Err");
  EXPECT_EQ(log, "Error  54 at line # 400 \r\n(Pending caller not taken in: " +
                     aside + ")\r\n");
  setCaller("NEXT CALLER");
  ASSERT_TRUE(run().endedByItself());
  EXPECT_EQ(readWholeFile(board() / "Callroll.Err"), log);
  expectListed({"NEXT CALLER", "NEW CALLER"});
}

// The process id of a process that has ended.
pid_t goneProcess() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

std::string hostName() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  std::string name(host, ::strnlen(host, 64));
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

// Runs that leave their callers pending (the store unreadable) killed at
// random moments, and temporaries of killed pending writers planted beside:
// after three clean runs no hidden pending temporary is left, and every
// caller whose pending file was whole is listed.
TEST_F(StoreBoardTest, AKillStormWhilePendingLeavesNoHiddenTemporary) {
  if (geteuid() == 0) {
    fs::permissions(board(), fs::perms::all);
    for (const auto& entry : fs::directory_iterator(board()))
      ASSERT_EQ(::chown(entry.path().c_str(), kNobody, kNobody), 0);
  }
  const bool asNobody = geteuid() == 0;
  ASSERT_EQ(::chmod((board() / "LASTCALL.ANS").c_str(), 0220), 0);
  // How long one run takes here sets the span the kills fall in.
  setCaller("TIMED CALLER");
  const long long began = nowMs();
  Ending timed = runProgram({board(), RLIM_INFINITY, asNobody});
  if (asNobody && WEXITSTATUS(timed.status) == 127)
    GTEST_SKIP() << "running as root and cannot become user " << kNobody;
  const long spanUs = std::max(1000LL, (nowMs() - began) * 1000);
  std::vector<std::string> endedWell = earlier;
  endedWell.push_back("TIMED CALLER");
  unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(0, spanUs);
  for (int kill = 1; kill <= 30; ++kill) {
    const std::string caller = "KILLED " + std::to_string(kill);
    setCaller(caller);
    pid_t pid = start({board(), RLIM_INFINITY, asNobody});
    ::usleep(static_cast<useconds_t>(moment(random)));
    ::kill(pid, SIGKILL);
    Ending ending = finish(pid);
    if (WIFEXITED(ending.status) && WEXITSTATUS(ending.status) == 0)
      endedWell.push_back(caller);
  }
  // What a writer killed between its temporary and the name leaves.
  const std::string hidden = ".LASTCALL.ANS.pending." + hostName() + "." +
                             std::to_string(goneProcess()) + ".5";
  writeWholeFile(board() / (hidden + ".Whole1"), pendingRowOf("ORPHAN"));
  writeWholeFile(board() / (hidden + ".Part01"),
                 pendingRowOf("PART").substr(0, 30));
  // One killed after its file took its name: the name holds the caller.
  writeWholeFile(board() / (hidden + ".Named1"), pendingRowOf("NAMED"));
  fs::create_hard_link(board() / (hidden + ".Named1"),
                       board() / hidden.substr(1));
  endedWell.insert(endedWell.end(), {"ORPHAN", "NAMED"});

  ASSERT_EQ(::chmod((board() / "LASTCALL.ANS").c_str(), 0660), 0);
  for (int clean = 1; clean <= 3; ++clean) {
    setCaller("CLEAN " + std::to_string(clean));
    ASSERT_TRUE(runProgram({board(), RLIM_INFINITY, asNobody}).endedByItself());
    endedWell.push_back("CLEAN " + std::to_string(clean));
  }
  EXPECT_TRUE(namesIn(".LASTCALL.ANS").empty());
  EXPECT_TRUE(namesIn("LASTCALL.ANS.pending.").empty());
  expectListed(endedWell);
  const std::vector<std::string> ansi =
      listed("LASTCALL.ANS", BulletinPass::kAnsi);
  EXPECT_EQ(std::count(ansi.begin(), ansi.end(), "NAMED"), 1);
  EXPECT_EQ(std::count(ansi.begin(), ansi.end(), "PART"), 0);
}

}  // namespace
}  // namespace callroll
