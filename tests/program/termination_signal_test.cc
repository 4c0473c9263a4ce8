// Runs of the door that the board ends with a termination signal: while the
// caller is shown the list the run leaves its wait as for a lost carrier and
// ends by itself, its bulletins whole; a write to a FIFO that nobody reads
// ends as a time-out.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/bulletin_shape.h"
#include "support/case_name.h"
#include "support/clock.h"
#include "support/posix/program.h"
#include "support/shown_stream.h"

namespace callroll {
namespace {

// Generous bounds, far above what an idle machine takes: to the first
// prompt, and from the signal to the end of the run.
constexpr long long kPromptDeadlineMs = 30000;
constexpr long long kEndDeadlineMs = 20000;

struct SignalCase {
  const char* name;
  int signal;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class TerminationSignalTest : public ScratchBoardTest,
                              public ::testing::WithParamInterface<SignalCase> {
};

TEST_P(TerminationSignalTest, AtAMorePromptEndsTheRunAsALostCarrier) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  std::string slave = ::ptsname(master);
  // Held so that the line never looks hung up from this side.
  int keeper = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(keeper, 0);

  std::vector<std::string> list = callerNames("EARLIER CALLER ", 40);
  writeWholeFile(board() / "callroll.cfg", sampleConfiguration({{6, "60"}}));
  writeWholeFile(board() / "LASTCALL.ANS",
                 bulletinListing(BulletinPass::kAnsi, list));
  writeWholeFile(board() / "LASTCALL.ASC",
                 bulletinListing(BulletinPass::kPlain, list));
  writeWholeFile(board() / "DOOR.SYS",
                 sampleDropFile({{1, "COM1:"}, {10, "SIGNALLED CALLER"}}));

  std::fflush(nullptr);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("CALLROLL_COM1", slave.c_str(), 1);
    becomeProgram({board()});
  }
  std::string received;
  long long deadline = nowMs() + kPromptDeadlineMs;
  while (received.find(kMorePrompt) == std::string::npos &&
         nowMs() < deadline) {
    struct pollfd pfd = {master, POLLIN, 0};
    if (::poll(&pfd, 1, 50) <= 0) continue;
    char buffer[4096];
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) received.append(buffer, static_cast<size_t>(n));
  }
  bool prompted = received.find(kMorePrompt) != std::string::npos;
  if (prompted) ::kill(pid, GetParam().signal);
  int status = 0;
  bool ended = false;
  deadline = nowMs() + kEndDeadlineMs;
  while (!(ended = ::waitpid(pid, &status, WNOHANG) == pid) &&
         nowMs() < deadline) {
    struct pollfd pfd = {master, POLLIN, 0};
    char buffer[4096];
    if (::poll(&pfd, 1, 10) > 0)  // keep the line flowing
      (void)!::read(master, buffer, sizeof buffer);
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ::close(keeper);
  ::close(master);
  ASSERT_TRUE(prompted) << "no MORE prompt came";
  ASSERT_TRUE(ended) << "the run did not end after the signal";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);

  std::vector<std::string> grown = list;
  grown.insert(grown.begin(), "SIGNALLED CALLER");
  Shape ansi =
      shapeOf(readWholeFile(board() / "LASTCALL.ANS"), BulletinPass::kAnsi);
  ASSERT_TRUE(ansi.complete) << ansi.fault;
  EXPECT_EQ(firstDifference(ansi.names(), grown), "");
  // The plain bulletin is caught up before the run ends: the same list.
  Shape plain =
      shapeOf(readWholeFile(board() / "LASTCALL.ASC"), BulletinPass::kPlain);
  ASSERT_TRUE(plain.complete) << plain.fault;
  EXPECT_EQ(firstDifference(plain.names(), grown), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalTest,
                         ::testing::Values(SignalCase{"Termination", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP},
                                           SignalCase{"Interrupt", SIGINT}),
                         CaseName());

// Runs of the door whose plain bulletin, and perhaps its error log too, is a
// FIFO that a reader holds open but no longer reads: the write waits where a
// termination signal ends it, so the board can always end the run.
using Clock = std::chrono::steady_clock;
// Generous bounds, far above what an idle machine takes: to the new ANSI
// bulletin, and from the signal to the end of the run.
constexpr auto kToTheAnsiBulletin = std::chrono::seconds(30);
constexpr auto kFromTheSignalToTheEnd = std::chrono::seconds(20);

// A FIFO at `path` whose reader never reads, filled to the brim so that
// the next write waits. Closes both ends when it goes.
class FullFifo {
 public:
  explicit FullFifo(const fs::path& path) {
    fs::remove(path);
    if (::mkfifo(path.c_str(), 0666) != 0) return;
    reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader_ < 0 || writer_ < 0) return;
    std::string chunk(4096, 'x');
    while (::write(writer_, chunk.data(), chunk.size()) > 0) {
    }
    full_ = errno == EAGAIN;
  }
  ~FullFifo() {
    if (reader_ >= 0) ::close(reader_);
    if (writer_ >= 0) ::close(writer_);
  }
  bool full() const { return full_; }

 private:
  int reader_ = -1;
  int writer_ = -1;
  bool full_ = false;
};

struct StalledCase {
  const char* name;
  bool errorLogStalled;  // Callroll.Err is a full FIFO too
};

void PrintTo(const StalledCase& c, std::ostream* os) { *os << c.name; }

class StalledFifoTest : public ScratchBoardTest,
                        public ::testing::WithParamInterface<StalledCase> {};

TEST_P(StalledFifoTest,
       ATerminationSignalEndsTheRunWithTheWriteFailedAsATimeOut) {
  std::vector<std::string> list = callerNames("EARLIER CALLER ", 10);
  std::string oldAnsi = bulletinListing(BulletinPass::kAnsi, list);
  writeWholeFile(board() / "LASTCALL.ANS", oldAnsi);
  FullFifo plain(board() / "LASTCALL.ASC");
  ASSERT_TRUE(plain.full());
  std::unique_ptr<FullFifo> log;
  if (GetParam().errorLogStalled) {
    log = std::make_unique<FullFifo>(board() / "Callroll.Err");
    ASSERT_TRUE(log->full());
  }

  std::fflush(nullptr);
  pid_t pid = start({board()});
  ASSERT_GE(pid, 0);
  // The plain bulletin is written after the ANSI one: once that stands, the
  // run is at the FIFO or about to be.
  Clock::time_point deadline = Clock::now() + kToTheAnsiBulletin;
  while (readWholeFile(board() / "LASTCALL.ANS") == oldAnsi &&
         Clock::now() < deadline)
    ::poll(nullptr, 0, 20);
  ::poll(nullptr, 0, 200);
  ::kill(pid, SIGTERM);
  int status = 0;
  bool ended = false;
  deadline = Clock::now() + kFromTheSignalToTheEnd;
  while (!(ended = ::waitpid(pid, &status, WNOHANG) == pid) &&
         Clock::now() < deadline)
    ::poll(nullptr, 0, 10);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "the run did not end after the signal";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);

  Shape ansi =
      shapeOf(readWholeFile(board() / "LASTCALL.ANS"), BulletinPass::kAnsi);
  ASSERT_TRUE(ansi.complete) << ansi.fault;
  EXPECT_EQ(ansi.bodies.size(), list.size() + 1);
  if (!GetParam().errorLogStalled) {
    EXPECT_EQ(readWholeFile(board() / "Callroll.Err"),
              "Error  24 at line # 500 \r\n"
              "(Possibly in use on other Node ?)\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fifos, StalledFifoTest,
    ::testing::Values(StalledCase{"PlainBulletin", false},
                      StalledCase{"PlainBulletinAndErrorLog", true}),
    CaseName());

}  // namespace
}  // namespace callroll
