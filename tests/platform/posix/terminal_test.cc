/*
 * Checks that raw keyboard mode is set on a terminal and undone again, both by direct calls and
 * when the process ends. PseudoTerminal provides a real terminal device and reads its flags afresh
 * on each query. TerminalRestoreTest enters raw mode in a forked child, lets the child exit or die
 * by a signal, and then inspects the same terminal from the parent.
 */
#include "platform/posix/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "platform/posix/waits.h"
#include "support/case_name.h"

namespace callroll {
namespace {

// A pseudo-terminal whose slave side stands in for the sysop's terminal.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
    // The slave can be opened only after grantpt and unlockpt; if a step fails, slave_ stays -1
    // and ok() is false.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
      return;
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  bool ok() const { return slave_ >= 0; }
  int slave() const { return slave_; }
  tcflag_t localFlags() const {
    struct termios mode;
    ::tcgetattr(slave_, &mode);
    return mode.c_lflag;
  }
  tcflag_t inputFlags() const {
    struct termios mode;
    ::tcgetattr(slave_, &mode);
    return mode.c_iflag;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

TEST(TerminalTest, RawModeIsSetAndTheOldModeComesBack) {
  PseudoTerminal pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal";
  // Echo must be on at the start, or its absence later would prove nothing.
  ASSERT_TRUE(pty.localFlags() & ECHO);
  ASSERT_TRUE(enterRawKeyboard(pty.slave()));
  EXPECT_FALSE(pty.localFlags() & (ECHO | ICANON));
  EXPECT_FALSE(pty.inputFlags() & ICRNL);  // Enter gives CR
  suspendRawKeyboard();
  EXPECT_TRUE(pty.localFlags() & ECHO);
  resumeRawKeyboard();
  EXPECT_FALSE(pty.localFlags() & ECHO);
  restoreKeyboard();
  EXPECT_TRUE(pty.localFlags() & (ECHO | ICANON));
  EXPECT_TRUE(pty.inputFlags() & ICRNL);
}

TEST(TerminalTest, AFileIsNoTerminalAndStaysAsItIs) {
  int fd = ::open("/dev/null", O_RDONLY);
  EXPECT_FALSE(enterRawKeyboard(fd));
  ::close(fd);
}

// A way out of the process: a signal sent `copies` times (a termination
// signal ends the program at its second copy), or 0 for a plain exit().
struct RoadOut {
  // The case name, which also labels the test through PrintTo.
  const char* name;
  int signal;
  int copies = 1;
};

void PrintTo(const RoadOut& c, std::ostream* os) { *os << c.name; }

class TerminalRestoreTest : public ::testing::TestWithParam<RoadOut> {};

TEST_P(TerminalRestoreTest, TheOldModeComesBackOnEveryRoadOut) {
  PseudoTerminal pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal";
  int sig = GetParam().signal;
  // Terminal settings belong to the device and not to a process, so the parent sees through its
  // own descriptor what the child left behind.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // SIGQUIT dumps core by default; a zero limit keeps the test from leaving a core file.
    struct rlimit noCore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    catchTerminationSignals();
    // _exit skips the exit handlers, and codes 3 and 4 tell a failed setup from a signal that did
    // not end the child.
    if (!enterRawKeyboard(pty.slave())) ::_exit(3);
    if (sig == 0) ::exit(0);
    // With two copies the first raise must return for the loop to reach the second, which then
    // ends the process.
    for (int i = 0; i < GetParam().copies; ++i) ::raise(sig);
    ::_exit(4);  // the signal should have ended the process
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (sig == 0) {
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  } else {
    // The child must die of the signal itself; an ordinary exit with some status code does not
    // pass.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
  }
  EXPECT_TRUE(pty.localFlags() & ECHO);
  EXPECT_TRUE(pty.localFlags() & ICANON);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, TerminalRestoreTest,
    ::testing::Values(RoadOut{"PlainExit", 0},
                      RoadOut{"SecondInterrupt", SIGINT, 2},
                      RoadOut{"SecondTermination", SIGTERM, 2},
                      RoadOut{"SecondHangUp", SIGHUP, 2},
                      RoadOut{"Quit", SIGQUIT}),
    CaseName());

}  // namespace
}  // namespace callroll
