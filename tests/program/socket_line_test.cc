// The caller's line as the board's telnet connection, end to end: the
// program, started as a telnet board starts a native door (the connected
// socket inherited as a descriptor, CALLROLL_COM1=socket:N), shows the list
// to a scripted telnet client that this test plays over loopback.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/bulletin_shape.h"
#include "support/clock.h"
#include "support/posix/loopback.h"
#include "support/posix/program.h"
#include "support/shown_stream.h"

namespace callroll {
namespace {

constexpr char kIac = '\xff';
constexpr char kWill = '\xfb';
constexpr char kWont = '\xfc';
constexpr char kDo = '\xfd';
constexpr char kDont = '\xfe';
constexpr char kBinary = 0;
constexpr char kEcho = 1;
constexpr char kSuppressGoAhead = 3;
constexpr char kTtype = 24;
constexpr char kNaws = 31;

std::string cmd(char verb, char option) { return {kIac, verb, option}; }

// Enough callers for two MORE prompts (after lines 29 and 50) once the new
// caller is on top.
constexpr int kSeedRows = 44;
// A guard against a program that never ends, not a timing.
constexpr long long kDeadlineMs = 10000;
// How long the client listens at a prompt, before it answers, for bytes
// that would show the door going on without waiting for the key.
constexpr int kQuietMs = 300;

// A telnet client as the caller runs one: it offers what clients offer on
// connect, agrees to binary mode both ways, and tells the data it receives
// from the commands.
class TelnetClient {
 public:
  explicit TelnetClient(LoopbackConnection& tcp) : tcp_(tcp) {
    tcp_.send(cmd(kWill, kTtype) + cmd(kWill, kNaws) + cmd(kDo, kEcho) +
              cmd(kDo, kSuppressGoAhead));
  }

  // Takes what has come within `ms` milliseconds; false once the
  // connection has ended.
  bool pump(int ms) {
    struct pollfd pfd = {tcp_.client(), POLLIN, 0};
    if (::poll(&pfd, 1, ms) <= 0) return true;
    char buffer[4096];
    ssize_t n = ::recv(tcp_.client(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; ++i) take(buffer[i]);
    return true;
  }

  std::string data;      // what the caller's screen received
  std::string commands;  // the telnet commands received, in order

 private:
  void take(char byte) {
    if (pending_.empty()) {
      if (byte == kIac) {
        pending_ += byte;
      } else {
        data += byte;
      }
      return;
    }
    pending_ += byte;
    if (pending_.size() == 2 && byte == kIac) {
      data += kIac;
      pending_.clear();
    } else if (pending_.size() == 3) {
      commands += pending_;
      if (pending_ == cmd(kWill, kBinary)) tcp_.send(cmd(kDo, kBinary));
      if (pending_ == cmd(kDo, kBinary)) tcp_.send(cmd(kWill, kBinary));
      pending_.clear();
    } else if (pending_.size() == 2 && byte != kWill && byte != kWont &&
               byte != kDo && byte != kDont) {
      commands += pending_;
      pending_.clear();
    }
  }

  LoopbackConnection& tcp_;
  std::string pending_;
};

struct Session {
  std::string data;
  std::string commands;
  std::vector<std::string> early;  // bytes that came before a prompt's key
  bool ended = false;
  int status = 0;
};

class SocketLineRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    copyBoardForLineCaller(board(), kSeedRows);
    // Only the door's end is handed over, as a board hands it.
    ::fcntl(tcp.client(), F_SETFD, FD_CLOEXEC);
  }

  fs::path board() const { return scratch.path(); }

  // Starts the program with the door's end of the connection as its line
  // and plays the caller: at every prompt `answer` gives the keys to send,
  // or nothing to hang up. Returns once the program has ended.
  Session call(
      const std::function<std::optional<std::string>(std::string_view prompt)>&
          answer) {
    pid_t pid = ::fork();
    if (pid == 0) {
      std::string line = "socket:" + std::to_string(tcp.door());
      ::setenv("CALLROLL_COM1", line.c_str(), 1);
      becomeProgram({board()});
    }
    TelnetClient client(tcp);
    Session out;
    std::size_t searched = 0;
    bool up = true;
    const long long deadline = nowMs() + kDeadlineMs;
    while (nowMs() < deadline) {
      if (up) up = client.pump(20);
      for (;;) {
        std::size_t more = client.data.find(kMorePrompt, searched);
        std::size_t end = client.data.find(kEndPrompt, searched);
        if (!up || (more == std::string::npos && end == std::string::npos))
          break;
        std::string_view prompt = more < end ? kMorePrompt : kEndPrompt;
        searched = std::min(more, end) + prompt.size();
        // The door waits for the key: nothing more of the list comes.
        std::size_t before = client.data.size();
        long long quietEnd = nowMs() + kQuietMs;
        while (up && nowMs() < quietEnd) up = client.pump(10);
        if (client.data.size() != before)
          out.early.push_back(client.data.substr(before));
        std::optional<std::string> keys = answer(prompt);
        if (!keys) {
          tcp.hangUp();
          up = false;
        } else {
          tcp.send(*keys);
        }
      }
      if (::waitpid(pid, &out.status, WNOHANG) == pid) {
        out.ended = true;
        while (up && client.pump(50)) {
          struct pollfd pfd = {tcp.client(), POLLIN, 0};
          if (::poll(&pfd, 1, 0) == 0) break;
        }
        break;
      }
    }
    if (!out.ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &out.status, 0);
    }
    out.data = client.data;
    out.commands = client.commands;
    return out;
  }

  // The run ended by itself; each of the three prompts (two MORE prompts
  // and the end prompt) was answered once and waited for its key; the
  // caller read the whole list with the new caller on top.
  void expectWholeShowing(const Session& s, std::size_t prompts) {
    ASSERT_TRUE(s.ended);
    EXPECT_TRUE(WIFEXITED(s.status)) << s.status;
    EXPECT_EQ(prompts, 3u);
    EXPECT_TRUE(s.early.empty())
        << "the door went on past a prompt: " << s.early.front();
    std::string ansi = readWholeFile(board() / "LASTCALL.ANS");
    Shape shape = shapeOf(ansi, BulletinPass::kAnsi);
    ASSERT_TRUE(shape.complete) << shape.fault;
    ASSERT_EQ(shape.bodies.size(), kSeedRows + 1u);
    EXPECT_EQ(s.data, colourCallerReads(ansi));
  }

  Scratch scratch;
  LoopbackConnection tcp;
};

// The door's offers, then its one refusal of each option the client
// offered.
const std::string kNegotiation =
    cmd(kWill, kEcho) + cmd(kWill, kSuppressGoAhead) + cmd(kWill, kBinary) +
    cmd(kDo, kBinary) + cmd(kDont, kTtype) + cmd(kDont, kNaws);

TEST_F(SocketLineRunTest, EnterAsCrLfOrCrNulTurnsOnePageAndTheEndPromptWaits) {
  const std::vector<std::string> enters = {"\r\n", std::string("\r\0", 2),
                                           "\r\n"};
  std::size_t prompts = 0;
  Session s = call([&](std::string_view) -> std::optional<std::string> {
    return enters.at(prompts++ % enters.size());
  });
  expectWholeShowing(s, prompts);
  EXPECT_EQ(s.commands, kNegotiation);
  EXPECT_TRUE(
      shapeOf(readWholeFile(board() / "LASTCALL.ASC"), BulletinPass::kPlain)
          .complete);
  EXPECT_FALSE(fs::exists(board() / "Callroll.Err"));

  // The board still has its caller: the door neither closed the
  // connection nor shut it down.
  EXPECT_TRUE(tcp.receiveWithin(50).empty());
  ASSERT_EQ(::send(tcp.door(), "board\r", 6, 0), 6);
  EXPECT_EQ(tcp.receive(6), "board\r");
}

// A cursor key sends a sequence of three or four bytes: each press answers
// one prompt, and the rest of the sequence answers none.
TEST_F(SocketLineRunTest, DownOrPageDownTurnsOnePage) {
  const std::vector<std::string> keys = {"\x1b[B", "\x1b[6~", "\x1bOB"};
  std::size_t prompts = 0;
  Session s = call([&](std::string_view) -> std::optional<std::string> {
    return keys.at(prompts++ % keys.size());
  });
  expectWholeShowing(s, prompts);
  // No byte of the last sequence is left for the board to read.
  char left = 0;
  EXPECT_EQ(::recv(tcp.door(), &left, 1, MSG_DONTWAIT), -1) << left;
}

TEST_F(SocketLineRunTest,
       CallerHangingUpAtAMorePromptEndsTheRunWithBothBulletinsWhole) {
  Session s = call([](std::string_view) { return std::nullopt; });
  ASSERT_TRUE(s.ended) << "still waiting after the hang-up";
  EXPECT_TRUE(WIFEXITED(s.status)) << s.status;
  EXPECT_TRUE(s.data.ends_with(kMorePrompt));

  Shape ansi =
      shapeOf(readWholeFile(board() / "LASTCALL.ANS"), BulletinPass::kAnsi);
  ASSERT_TRUE(ansi.complete) << ansi.fault;
  ASSERT_EQ(ansi.bodies.size(), kSeedRows + 1u);
  EXPECT_EQ(ansi.names().front(), "SAMPLE SYSOP");
  // The plain bulletin is caught up with the ANSI one before the exit.
  Shape plain =
      shapeOf(readWholeFile(board() / "LASTCALL.ASC"), BulletinPass::kPlain);
  ASSERT_TRUE(plain.complete) << plain.fault;
  EXPECT_EQ(plain.bodies, ansi.bodies);
  EXPECT_FALSE(fs::exists(board() / "Callroll.Err"));
}

}  // namespace
}  // namespace callroll
