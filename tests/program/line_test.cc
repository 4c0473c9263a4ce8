// The caller's line end to end: the program, started as a board starts it on
// a scratch copy of the sample board, talks to a caller on a real
// pseudo-terminal whose master side this test holds.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/serial.h"
#include "support/board_files.h"
#include "support/bulletin_shape.h"
#include "support/case_name.h"
#include "support/clock.h"
#include "support/posix/program.h"
#include "support/posix/pty.h"
#include "support/scratch_folder.h"
#include "support/shown_stream.h"

extern char** environ;

namespace {

using callroll::BulletinPass;
using callroll::CaseName;
using callroll::colourCallerReads;
using callroll::crLfFile;
using callroll::crLfLines;
using callroll::kEndPrompt;
using callroll::KeptPty;
using callroll::kFarewell;
using callroll::kMorePrompt;
using callroll::nowMs;
using callroll::readWholeFile;
using callroll::Shape;
using callroll::shapeOf;
using callroll::withLines;
using callroll::writeWholeFile;

namespace fs = std::filesystem;

// What the local screen shows when the carrier is lost: the text window
// reset, the screen cleared, four empty lines.
constexpr std::string_view kCarrierLostScreen =
    "\x1b[r\x1b[2J\x1b[H\r\n\r\n\r\n\r\n";

constexpr unsigned kControlRegister = 0x3FC;  // COM1's modem control
constexpr unsigned kStatusRegister = 0x3FE;   // COM1's modem status

// Rows of the previous bulletin: with the new caller on top, enough lines for
// two MORE prompts (after lines 29 and 50).
constexpr int kSeedRows = 44;

// A guard against a program that never ends, not a timing: every run here
// ends well within it.
constexpr int kDeadlineMs = 10000;

// Replaces line `number` (from 1) of a configuration or drop file; the file is
// written back with CR LF line ends.
void setLine(const fs::path& path, int number, const std::string& text) {
  writeWholeFile(path, withLines(readWholeFile(path), {{number, text}}));
}

// The row lines of an ANSI bulletin: between its separator (code 199) and
// its bottom line (code 200).
std::vector<std::string> rowLines(const std::vector<std::string>& lines) {
  std::vector<std::string> rows;
  bool inRows = false;
  for (const std::string& line : lines) {
    if (line.find('\xC8') != std::string::npos) break;
    if (inRows) rows.push_back(line);
    if (line.find('\xC7') != std::string::npos) inRows = true;
  }
  return rows;
}

// How the program reaches the caller's line.
enum class Road {
  kDevicePath,  // CALLROLL_COM1 names the slave; standard input /dev/null
  kStdio,       // CALLROLL_COM1=stdio; the slave is the controlling terminal
};

const char* roadName(Road road) {
  return road == Road::kStdio ? "Stdio" : "DevicePath";
}

void PrintTo(Road road, std::ostream* os) { *os << roadName(road); }

struct Outcome {
  std::string received;  // what the caller read until the line went down
  bool ended = false;    // the program ended within the deadline
  int status = 0;        // its wait status
};

class LineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    callroll::copySampleBoard(board);
    setLine(board / "callroll.cfg", 6, "60");  // callers kept
    seedBulletins();
    setLine(board / "DOOR.SYS", 1, "COM1:");
    ansiBefore = readWholeFile(board / "LASTCALL.ANS");
    plainBefore = readWholeFile(board / "LASTCALL.ASC");
  }

  // One local run writes both bulletins; the ANSI one then gets its row
  // repeated to kSeedRows rows, as if as many callers had come before.
  void seedBulletins() {
    setLine(board / "DOOR.SYS", 1, "COM0:");
    pid_t pid = start(nullptr, Road::kDevicePath, {});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::vector<std::string> lines =
        crLfLines(readWholeFile(board / "LASTCALL.ANS"));
    ASSERT_EQ(rowLines(lines).size(), 1u);
    auto row = std::find_if(lines.begin(), lines.end(),
                            [](auto& l) {
                              return l.find('\xC7') != std::string::npos;
                            }) +
               1;
    lines.insert(row, kSeedRows - 1, *row);
    writeWholeFile(board / "LASTCALL.ANS", crLfFile(lines));
  }

  // A register file in which the carrier is present and the modem control
  // register holds RTS and OUT2 (bits 1 and 3) but not DTR.
  std::vector<char> registerFileBefore() const {
    std::vector<char> bytes(0x400, 0);
    bytes[kControlRegister] = 0x0A;
    bytes[kStatusRegister] = static_cast<char>(0xB0);
    return bytes;
  }
  fs::path registerFile() const { return board / "ioports"; }
  void setRegister(unsigned address, unsigned char value) {
    int fd = ::open(registerFile().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, &value, 1, address), 1);
    ::close(fd);
  }

  // Starts the program in the board folder, its local screen going to the
  // file "console.out". Without a pty the run is local, standard input and
  // output /dev/null.
  pid_t start(KeptPty* pty, Road road, std::vector<std::string> extra) {
    std::vector<std::string> env = callroll::doorEnvironment();
    env.push_back("CALLROLL_CONSOLE=" + (board / "console.out").string());
    if (pty)
      env.push_back("CALLROLL_COM1=" + (road == Road::kStdio
                                            ? std::string("stdio")
                                            : pty->slave()));
    for (std::string& entry : extra) env.push_back(entry);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string dir = board.string();

    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      if (pty && road == Road::kStdio) {
        // As a board hands a native door the caller's terminal: its own
        // session, the terminal controlling it, so a hang-up sends SIGHUP.
        setsid();
        dup2(pty->keeper(), 0);
        dup2(pty->keeper(), 1);
        ioctl(0, TIOCSCTTY, 0);
      }
      char* argv[] = {const_cast<char*>("callroll"), nullptr};
      execve(CALLROLL_BINARY, argv, envp.data());
      _exit(127);
    }
    // On standard input and output the program holds the slave from the
    // start; the keeper is no longer needed.
    if (pty && road == Road::kStdio) pty->releaseKeeper();
    return pid;
  }

  // Plays the caller: reads what the program sends and calls onPrompt at
  // every MORE or end prompt, until the line goes down or the program ends
  // (and then reads what is left).
  Outcome talk(KeptPty& pty, pid_t pid,
               const std::function<void(std::string_view prompt)>& onPrompt) {
    Outcome out;
    const long long deadline = nowMs() + kDeadlineMs;
    size_t searched = 0;
    auto answerPrompts = [&] {
      for (;;) {
        size_t more = out.received.find(kMorePrompt, searched);
        size_t end = out.received.find(kEndPrompt, searched);
        if (more == std::string::npos && end == std::string::npos) return;
        std::string_view prompt = more < end ? kMorePrompt : kEndPrompt;
        searched = std::min(more, end) + prompt.size();
        onPrompt(prompt);
        if (!pty.up()) return;
      }
    };
    enum class Got { kNothing, kData, kLineDown };
    auto readSome = [&](int timeoutMs) {
      struct pollfd pfd = {pty.master(), POLLIN, 0};
      if (::poll(&pfd, 1, timeoutMs) <= 0) return Got::kNothing;
      char buffer[4096];
      ssize_t n = ::read(pty.master(), buffer, sizeof buffer);
      if (n <= 0) return Got::kLineDown;  // EIO: no slave side open any more
      out.received.append(buffer, static_cast<size_t>(n));
      pty.releaseKeeper();  // the program has the line now
      answerPrompts();
      return Got::kData;
    };
    while (pty.up() && nowMs() < deadline) {
      if (readSome(20) == Got::kLineDown) break;
      if (waitpid(pid, &out.status, WNOHANG) == pid) {
        out.ended = true;
        while (pty.up() && readSome(0) == Got::kData) {
        }
        return out;
      }
    }
    while (!out.ended && nowMs() < deadline) {
      if (waitpid(pid, &out.status, WNOHANG) == pid)
        out.ended = true;
      else
        ::poll(nullptr, 0, 10);
    }
    if (!out.ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &out.status, 0);
    }
    return out;
  }

  // The bulletins after a run that stopped at a prompt of the ANSI showing:
  // the ANSI one complete with the new caller on top, the plain one caught
  // up with the same list.
  void expectBulletinsIntact() {
    std::string ansi = readWholeFile(board / "LASTCALL.ANS");
    std::vector<std::string> lines = crLfLines(ansi);
    std::vector<std::string> rows = rowLines(lines);
    std::vector<std::string> seedRows = rowLines(crLfLines(ansiBefore));
    ASSERT_EQ(rows.size(), seedRows.size() + 1);
    EXPECT_NE(rows[0].find("SAMPLE SYSOP"), std::string::npos);
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 1, rows.end()), seedRows);
    std::string tail = ansiBefore.substr(ansiBefore.rfind('\xC8') - 1);
    ASSERT_GE(ansi.size(), tail.size());
    EXPECT_EQ(ansi.substr(ansi.size() - tail.size()), tail);
    Shape ansiShape = shapeOf(ansi, BulletinPass::kAnsi);
    Shape plainShape =
        shapeOf(readWholeFile(board / "LASTCALL.ASC"), BulletinPass::kPlain);
    ASSERT_TRUE(plainShape.complete) << plainShape.fault;
    EXPECT_EQ(plainShape.bodies, ansiShape.bodies);
    EXPECT_FALSE(fs::exists(board / "Callroll.Err"));
  }

  std::string consoleTail(size_t size) {
    std::string console = readWholeFile(board / "console.out");
    return console.size() < size ? console
                                 : console.substr(console.size() - size);
  }

  callroll::ScratchFolder scratch{"callroll-line"};
  fs::path board = scratch.path();
  std::string ansiBefore;
  std::string plainBefore;
};

// Answers the MORE prompts with keys that continue and the end prompt with
// Enter.
std::function<void(std::string_view)> continuingCaller(KeptPty& pty) {
  return [&pty, keys = std::string(" c"),
          n = size_t{0}](std::string_view prompt) mutable {
    pty.send(prompt == kMorePrompt ? keys.substr(n++ % keys.size(), 1) : "\r");
  };
}

struct ShowingCase {
  const char* name;
  Road road;
  bool registerFile;  // CALLROLL_IOPORTS=file:..., else emulated registers
};

void PrintTo(const ShowingCase& c, std::ostream* os) { *os << c.name; }

class ShowingTest : public LineTest,
                    public ::testing::WithParamInterface<ShowingCase> {};

TEST_P(ShowingTest, ColourCallerReadsTheAnsiBulletinByteForByte) {
  const ShowingCase& c = GetParam();
  std::vector<std::string> extra;
  if (c.registerFile) {
    std::vector<char> bytes = registerFileBefore();
    writeWholeFile(registerFile(), std::string(bytes.begin(), bytes.end()));
    extra.push_back("CALLROLL_IOPORTS=file:" + registerFile().string());
  }
  KeptPty pty;
  ASSERT_TRUE(pty.ready());
  pid_t pid = start(&pty, c.road, extra);
  Outcome out = talk(pty, pid, continuingCaller(pty));
  ASSERT_TRUE(out.ended);
  EXPECT_TRUE(WIFEXITED(out.status));

  std::string ansi = readWholeFile(board / "LASTCALL.ANS");
  ASSERT_EQ(rowLines(crLfLines(ansi)).size(), kSeedRows + 1u);
  std::string expected = colourCallerReads(ansi);
  // The fixture's bulletin is long enough for two MORE prompts.
  ASSERT_NE(expected.find(kMorePrompt, expected.find(kMorePrompt) + 1),
            std::string::npos);
  // The caller's side saw no hang-up before the farewell: closing the line
  // between the passes keeps the call.
  EXPECT_EQ(out.received, expected);
  EXPECT_FALSE(fs::exists(board / "Callroll.Err"));
  if (c.registerFile) {
    std::vector<char> after = registerFileBefore();
    after[kControlRegister] |= 0x01;  // DTR raised, the other bits kept
    std::string file = readWholeFile(registerFile());
    EXPECT_EQ(std::vector<char>(file.begin(), file.end()), after);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, ShowingTest,
    ::testing::Values(ShowingCase{"DevicePath", Road::kDevicePath, false},
                      ShowingCase{"Stdio", Road::kStdio, false},
                      ShowingCase{"RegisterFile", Road::kDevicePath, true}),
    CaseName());

TEST_F(LineTest, CarrierDroppedAtAMorePromptEndsTheRunThroughTheExitPhase) {
  std::vector<char> before = registerFileBefore();
  writeWholeFile(registerFile(), std::string(before.begin(), before.end()));
  KeptPty pty;
  ASSERT_TRUE(pty.ready());
  pid_t pid = start(&pty, Road::kDevicePath,
                    {"CALLROLL_IOPORTS=file:" + registerFile().string()});
  int prompts = 0;
  Outcome out = talk(pty, pid, [&](std::string_view prompt) {
    ++prompts;
    if (prompt == kMorePrompt) setRegister(kStatusRegister, 0x30);  // DSR CTS
  });
  ASSERT_TRUE(out.ended);
  EXPECT_TRUE(WIFEXITED(out.status));
  EXPECT_EQ(prompts, 1);

  // Up to the first prompt as shown; then the carrier test's CR and the
  // farewell, which the exit phase still sends on the open line.
  std::string shown = colourCallerReads(readWholeFile(board / "LASTCALL.ANS"));
  std::string expected =
      shown.substr(0, shown.find(kMorePrompt) + kMorePrompt.size()) + "\r" +
      std::string(kFarewell);
  EXPECT_EQ(out.received, expected);
  EXPECT_EQ(consoleTail(kCarrierLostScreen.size()), kCarrierLostScreen);
  expectBulletinsIntact();
  std::vector<char> after = before;
  after[kStatusRegister] = 0x30;
  after[kControlRegister] |= 0x01;
  std::string file = readWholeFile(registerFile());
  EXPECT_EQ(std::vector<char>(file.begin(), file.end()), after);
}

// A caller who never answers the MORE prompt: after the inactivity limit
// the run ends as for a lost carrier, the farewell going out on the line
// that is still up, and the plain bulletin written.
TEST_F(LineTest, CallerWhoNeverAnswersIsLetGoAfterTheInactivityLimit) {
  KeptPty pty;
  ASSERT_TRUE(pty.ready());
  pid_t pid = start(&pty, Road::kDevicePath, {"CALLROLL_IDLE_SECONDS=1"});
  int prompts = 0;
  Outcome out = talk(pty, pid, [&](std::string_view) { ++prompts; });
  ASSERT_TRUE(out.ended) << "still waiting after the limit";
  EXPECT_TRUE(WIFEXITED(out.status));
  EXPECT_EQ(prompts, 1);
  std::string shown = colourCallerReads(readWholeFile(board / "LASTCALL.ANS"));
  EXPECT_EQ(out.received,
            shown.substr(0, shown.find(kMorePrompt) + kMorePrompt.size()) +
                std::string(kFarewell));
  EXPECT_EQ(consoleTail(kCarrierLostScreen.size()), kCarrierLostScreen);
  expectBulletinsIntact();
}

// A caller who presses a key just before every inactivity limit keeps the
// node no longer than CALLROLL_MAX_SECONDS: on a list of some twenty pages
// the showing ends as at a stop, the plain bulletin is written, and the run
// ends through its exit phase.
TEST_F(LineTest, KeepAliveCallerIsLetGoWhenTheRunsTimeIsOut) {
  setLine(board / "callroll.cfg", 6, "400");
  std::vector<std::string> lines = crLfLines(ansiBefore);
  auto row = std::find_if(
                 lines.begin(), lines.end(),
                 [](auto& l) { return l.find('\xC7') != std::string::npos; }) +
             1;
  lines.insert(row, 399 - kSeedRows, *row);
  ansiBefore = crLfFile(lines);
  writeWholeFile(board / "LASTCALL.ANS", ansiBefore);
  KeptPty pty;
  ASSERT_TRUE(pty.ready());
  pid_t pid = start(&pty, Road::kDevicePath,
                    {"CALLROLL_IDLE_SECONDS=3", "CALLROLL_MAX_SECONDS=2"});
  int prompts = 0;
  Outcome out = talk(pty, pid, [&](std::string_view prompt) {
    ++prompts;
    // A key a second into each wait, well within its limit.
    ::poll(nullptr, 0, 1000);
    pty.send(prompt == kMorePrompt ? "c" : "\r");
  });
  // Showing the whole list this way would take some twenty seconds.
  ASSERT_TRUE(out.ended) << "the caller kept the node";
  EXPECT_TRUE(WIFEXITED(out.status));
  EXPECT_EQ(WEXITSTATUS(out.status), 0);
  EXPECT_GE(prompts, 1);
  EXPECT_LT(prompts, 10);
  EXPECT_EQ(out.received.find(kEndPrompt), std::string::npos);
  EXPECT_TRUE(out.received.ends_with(kFarewell));
  EXPECT_NE(consoleTail(kCarrierLostScreen.size()), kCarrierLostScreen);
  expectBulletinsIntact();
}

class HangUpTest : public LineTest,
                   public ::testing::WithParamInterface<Road> {};

TEST_P(HangUpTest, CallerHangingUpAtAMorePromptEndsTheRunThroughTheExitPhase) {
  KeptPty pty;
  ASSERT_TRUE(pty.ready());
  pid_t pid = start(&pty, GetParam(), {});
  Outcome out = talk(pty, pid, [&](std::string_view) { pty.hangUp(); });
  ASSERT_TRUE(out.ended) << "still waiting after the hang-up";
  // SIGHUP (on its controlling terminal) and SIGPIPE did not kill it.
  EXPECT_TRUE(WIFEXITED(out.status)) << out.status;
  EXPECT_TRUE(out.received.ends_with(kMorePrompt));
  EXPECT_EQ(consoleTail(kCarrierLostScreen.size()), kCarrierLostScreen);
  expectBulletinsIntact();
}

INSTANTIATE_TEST_SUITE_P(Roads, HangUpTest,
                         ::testing::Values(Road::kDevicePath, Road::kStdio),
                         [](const auto& road) {
                           return std::string(roadName(road.param));
                         });

struct SpeedCase {
  const char* name;
  const char* speed;
  bool opens;
};

void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }

class SpeedTest : public LineTest,
                  public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(SpeedTest, DropFileSpeedOpensTheLineOrIsLoggedAsAnOpenFailure) {
  setLine(board / "DOOR.SYS", 2, GetParam().speed);
  setLine(board / "callroll.cfg", 13, "N");  // nothing shown
  KeptPty pty;
  ASSERT_TRUE(pty.ready());
  pid_t pid = start(&pty, Road::kDevicePath, {});
  Outcome out = talk(pty, pid, [](std::string_view) {});
  ASSERT_TRUE(out.ended);
  if (GetParam().opens) {
    // The carrier tests of both passes, then the farewell.
    EXPECT_EQ(out.received, "\r\r" + std::string(kFarewell));
    EXPECT_FALSE(fs::exists(board / "Callroll.Err"));
  } else {
    EXPECT_EQ(out.received, "");
    EXPECT_EQ(readWholeFile(board / "Callroll.Err"),
              "Error  54 at line # 700 \r\n(Could not open Modem)\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, SpeedTest,
    ::testing::Values(SpeedCase{"Speed33600", "33600", true},
                      SpeedCase{"Speed115200", "115200", true},
                      SpeedCase{"SpeedNotANumber", "abc", false}),
    CaseName());

// The run closes the line after pass Ansi and opens it again for pass Plain.
// On a pseudo-terminal the call is gone once no descriptor of the slave is
// open, so the closed line must still hold one.
TEST(LineCloseTest, ClosingTheLineLeavesThePseudoTerminalUp) {
  KeptPty pty;
  ASSERT_TRUE(pty.ready());
  std::string slave = pty.slave();
  callroll::PosixSerialPort line(
      [slave](const std::string& name) -> std::optional<std::string> {
        if (name == "CALLROLL_COM1") return slave;
        return std::nullopt;
      });
  callroll::SerialPort& port = line;
  ASSERT_TRUE(port.open("COM1:38400,N,8,1,CS,DS,CD").ok());
  pty.releaseKeeper();
  ASSERT_TRUE(port.close().ok());
  struct pollfd pfd = {pty.master(), POLLIN, 0};
  ::poll(&pfd, 1, 0);
  EXPECT_EQ(pfd.revents & POLLHUP, 0) << "the caller was hung up";
  // The line opened again carries on the same call.
  ASSERT_TRUE(port.open("COM1:38400,N,8,1,CS,DS,CD").ok());
  ASSERT_TRUE(port.write("x").ok());
  char ch = 0;
  ASSERT_EQ(::read(pty.master(), &ch, 1), 1);
  EXPECT_EQ(ch, 'x');
}

}  // namespace
