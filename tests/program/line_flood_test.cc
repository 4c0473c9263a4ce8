// A caller who floods the line with telnet commands and never presses a key,
// on the board's telnet socket and on --stdio with pipes: the program's
// inactivity limit still ends the MORE prompt, the run ends by itself and
// its memory stays small, however fast the commands come.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/bulletin_shape.h"
#include "support/case_name.h"
#include "support/clock.h"
#include "support/posix/loopback.h"
#include "support/posix/program.h"
#include "support/whole_file.h"

namespace callroll {
namespace {

constexpr int kIdleSeconds = 2;
// The door must end within its limit and this much more.
constexpr long long kSlackMs = 3000;
// A guard for a door that does not end by itself at all.
constexpr long long kGuardMs = 30000;
constexpr long kMemoryBoundKb = (kSanitized ? 512 : 64) * 1024;
constexpr int kSeedRows = 44;  // enough for a MORE prompt

enum class Line { kSocket, kStdio };

struct FloodCase {
  const char* name;
  Line line;
  std::string unit;  // repeated without a pause
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

const std::string kNop = "\xff\xf1";
const std::string kEchoOnOff = "\xff\xfd\x01\xff\xfe\x01";

class LineFloodTest : public ::testing::TestWithParam<FloodCase> {
 protected:
  void SetUp() override { copyBoardForLineCaller(board(), kSeedRows); }
  fs::path board() const { return scratch.path(); }

  Scratch scratch;
};

// Starts the door with `in` and `out` as its line: the socket (both the
// same) or standard input and output.
pid_t startDoor(const fs::path& folder, Line line, int in, int out) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::chdir(folder.c_str()) != 0) ::_exit(127);
  ::setenv("CALLROLL_CONSOLE", (folder / "console.out").c_str(), 1);
  ::setenv("CALLROLL_IDLE_SECONDS", std::to_string(kIdleSeconds).c_str(), 1);
  ::setenv("LANG", "C", 1);
  ::alarm(kHangGuardSeconds);
  int null = ::open("/dev/null", O_RDWR);
  if (line == Line::kSocket) {
    ::dup2(null, 0);
    ::dup2(null, 1);
    std::string device = "socket:" + std::to_string(in);
    ::setenv("CALLROLL_COM1", device.c_str(), 1);
    ::execl(CALLROLL_BINARY, "callroll", static_cast<char*>(nullptr));
  } else {
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::execl(CALLROLL_BINARY, "callroll", "--stdio",
            static_cast<char*>(nullptr));
  }
  ::_exit(127);
}

TEST_P(LineFloodTest, TheInactivityLimitEndsTheRunWithinBoundedMemory) {
  const FloodCase& c = GetParam();
  // The caller's ends: where the flood goes in and where the door's output
  // comes out (the same socket, or two pipes).
  int floodIn = -1, shownOut = -1, doorIn = -1, doorOut = -1;
  LoopbackConnection tcp;
  if (c.line == Line::kSocket) {
    ::fcntl(tcp.client(), F_SETFD, FD_CLOEXEC);
    floodIn = shownOut = tcp.client();
    doorIn = doorOut = tcp.door();
  } else {
    int toDoor[2], fromDoor[2];
    ASSERT_EQ(::pipe(toDoor), 0);
    ASSERT_EQ(::pipe(fromDoor), 0);
    ::fcntl(toDoor[1], F_SETFD, FD_CLOEXEC);
    ::fcntl(fromDoor[0], F_SETFD, FD_CLOEXEC);
    floodIn = toDoor[1];
    shownOut = fromDoor[0];
    doorIn = toDoor[0];
    doorOut = fromDoor[1];
  }
  ::fcntl(floodIn, F_SETFL, ::fcntl(floodIn, F_GETFL) | O_NONBLOCK);
  ::fcntl(shownOut, F_SETFL, ::fcntl(shownOut, F_GETFL) | O_NONBLOCK);

  // The door's end goes when it ends; a write then must not end the test.
  struct sigaction ignore = {}, before = {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  const long long started = nowMs();
  pid_t pid = startDoor(board(), c.line, doorIn, doorOut);
  ASSERT_GT(pid, 0);
  if (c.line == Line::kSocket) {
    tcp.closeDoor();
  } else {
    ::close(doorIn);
    ::close(doorOut);
  }

  // Written on from where the last write stopped, so that no command is
  // cut in two.
  std::string block;
  while (block.size() < 65536) block += c.unit;
  size_t at = 0;
  std::string shown;
  int status = 0;
  struct rusage usage = {};
  bool ended = false;
  size_t flooded = 0;
  while (nowMs() - started < kGuardMs) {
    if (::wait4(pid, &status, WNOHANG, &usage) == pid) {
      ended = true;
      break;
    }
    struct pollfd fds[2] = {{floodIn, POLLOUT, 0}, {shownOut, POLLIN, 0}};
    ::poll(fds, 2, 10);
    ssize_t n = ::write(floodIn, block.data() + at, block.size() - at);
    if (n > 0) {
      flooded += static_cast<size_t>(n);
      at = (at + static_cast<size_t>(n)) % block.size();
    }
    char buffer[65536];
    while ((n = ::read(shownOut, buffer, sizeof buffer)) > 0)
      shown.append(buffer, static_cast<size_t>(n));
  }
  const long long endedAfterMs = nowMs() - started;
  ::sigaction(SIGPIPE, &before, nullptr);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::wait4(pid, &status, 0, &usage);
  }
  if (c.line == Line::kStdio) {
    ::close(floodIn);
    ::close(shownOut);
  }

  ASSERT_TRUE(ended) << "the door was still at its prompt after " << kGuardMs
                     << " ms of flood";
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_LE(endedAfterMs, kIdleSeconds * 1000 + kSlackMs);
  EXPECT_LT(usage.ru_maxrss, kMemoryBoundKb);
  EXPECT_GT(flooded, 1u << 20) << "the flood did not flow";
  EXPECT_NE(shown.find("MORE;(S)top,  or Continue.. "), std::string::npos);
  EXPECT_EQ(shown.find("End of list"), std::string::npos);
  // The caller is recorded as after any idle caller.
  Shape ansi =
      shapeOf(readWholeFile(board() / "LASTCALL.ANS"), BulletinPass::kAnsi);
  ASSERT_TRUE(ansi.complete) << ansi.fault;
  EXPECT_EQ(ansi.bodies.size(), kSeedRows + 1u);
  EXPECT_FALSE(fs::exists(board() / "Callroll.Err"));
}

INSTANTIATE_TEST_SUITE_P(
    Floods, LineFloodTest,
    ::testing::Values(
        FloodCase{"NopsOnTheSocket", Line::kSocket, kNop},
        FloodCase{"EchoOnAndOffOnTheSocket", Line::kSocket, kEchoOnOff},
        FloodCase{"NopsOnStdio", Line::kStdio, kNop},
        FloodCase{"EchoOnAndOffOnStdio", Line::kStdio, kEchoOnOff}),
    CaseName());

}  // namespace
}  // namespace callroll
