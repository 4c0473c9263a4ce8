// Runs of the door that the board ends with a termination signal while the
// caller is shown the list: the run leaves its wait as for a lost carrier and
// ends by itself, its bulletins whole.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "case_names.h"
#include "run/reliability_support.h"

namespace callroll {
namespace {

constexpr std::string_view kMorePrompt = "MORE;(S)top,  or Continue.. ";
// Generous bounds, far above what an idle machine takes: to the first
// prompt, and from the signal to the end of the run.
constexpr long long kPromptDeadlineMs = 30000;
constexpr long long kEndDeadlineMs = 20000;

long long nowMs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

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
  spit(board() / "callroll.cfg", sampleConfiguration({{6, "60"}}));
  spit(board() / "LASTCALL.ANS", bulletinListing(BulletinPass::kAnsi, list));
  spit(board() / "LASTCALL.ASC", bulletinListing(BulletinPass::kPlain, list));
  spit(board() / "DOOR.SYS",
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
  while (received.find(kMorePrompt) == std::string::npos && nowMs() < deadline) {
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
  Shape ansi = shapeOf(slurp(board() / "LASTCALL.ANS"), BulletinPass::kAnsi);
  ASSERT_TRUE(ansi.complete) << ansi.fault;
  EXPECT_EQ(firstDifference(ansi.names(), grown), "");
  // The plain bulletin is caught up before the run ends: the same list.
  Shape plain = shapeOf(slurp(board() / "LASTCALL.ASC"), BulletinPass::kPlain);
  ASSERT_TRUE(plain.complete) << plain.fault;
  EXPECT_EQ(firstDifference(plain.names(), grown), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalTest,
                         ::testing::Values(SignalCase{"Termination", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP},
                                           SignalCase{"Interrupt", SIGINT}),
                         CaseName());

}  // namespace
}  // namespace callroll
