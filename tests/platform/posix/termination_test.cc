// The termination signals as a lost carrier: every wait of the platform ends,
// and a second signal ends the program. Waits are given minutes and must end
// long before (a generous bound, not a timing).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "platform/env_map.h"
#include "platform/posix/console.h"
#include "platform/posix/file_writes.h"
#include "platform/posix/files.h"
#include "platform/posix/io_ports.h"
#include "platform/posix/serial.h"
#include "platform/posix/socket_line.h"
#include "platform/posix/waits.h"
#include "platform/wait_cases.h"
#include "support/case_name.h"
#include "support/posix/loopback.h"
#include "support/posix/pty.h"
#include "support/scratch_folder.h"
#include "support/whole_file.h"

namespace callroll {
namespace {

// Far longer than any test may take: a wait that runs out is a wait the
// signal did not end.
constexpr int kLongWaitMs = 10 * 60 * 1000;
// The bound a wait that the signal ends must keep, with a wide margin over
// the 100 ms it takes on an idle machine.
constexpr long long kGenerousMs = 20000;

class TerminationTest : public ::testing::Test {
 protected:
  void TearDown() override { setTerminationForTest(false); }
};

TEST_P(EveryWaitTest, EndsAtOnceAsALostCarrierOnceATerminationSignalCame) {
  setTerminationForTest(true);
  long long start = monotonicMs();
  EXPECT_TRUE(GetParam().wait());
  EXPECT_LT(monotonicMs() - start, kGenerousMs);
}

bool lineReadReportsAHangUp() {
  Pty pty;
  PosixSerialPort port(envOf({{"CALLROLL_COM1", pty.slave()}}));
  if (!port.open("COM1:2400").ok()) return false;
  char ch = 0;
  SerialPort::ReadResult result = SerialPort::ReadResult::kChar;
  return port.readChar(kLongWaitMs, &ch, &result).ok() &&
         result == SerialPort::ReadResult::kHungUp && port.modemStatus() == 0;
}

bool lineWriteDropsWhatAStalledLineCannotTake() {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  int err = 0;
  // Far more than the pipe holds, and nobody reads it.
  WriteResult result = writeGuarded(fds[1], std::string(1 << 20, 'x'), &err);
  ::close(fds[0]);
  ::close(fds[1]);
  return result == WriteResult::kTerminated;
}

// A pipe that someone else made non-blocking, written as a plain file is.
bool fileWriteFailsAsAStalledDevice() {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  Status written = writeAll(fds[1], std::string(1 << 20, 'x'));
  ::close(fds[0]);
  ::close(fds[1]);
  return written.code() == fail::kDeviceTimeout;
}

bool keyWaitAnswersAsAtTheEndOfInput() {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  ConsoleSetup setup;
  setup.keyboard = fds[0];  // a keyboard that never gives a key
  PosixConsole console(setup);
  std::string key;
  bool answered = console.waitKey(kLongWaitMs, &key);
  ::close(fds[0]);
  ::close(fds[1]);
  return answered && key == "\r";
}

bool toneStops() {
  PosixConsole console{ConsoleSetup{}};
  // Ten minutes of ticks.
  return console.tone(440, 18.2 * 600).ok();
}

bool registerFileReadsNoCarrier() {
  ScratchFolder dir;
  std::string file = dir / "ioports";
  std::string bytes(0x400, '\0');
  bytes[0x3FE] = static_cast<char>(0xB0);  // DCD, DSR, CTS
  bytes[0x3FC] = 0x0B;
  writeWholeFile(file, bytes);
  PosixSerialPort line(envOf({}));
  std::unique_ptr<IoPorts> ports =
      makePosixIoPorts(envOf({{"CALLROLL_IOPORTS", "file:" + file}}), line);
  std::uint8_t status = 0xFF, control = 0;
  return ports->read(0x3FE, &status).ok() && status == 0 &&
         ports->read(0x3FC, &control).ok() && control == 0x0B;
}

bool socketReadReportsAHangUp() {
  LoopbackConnection connection;
  PosixSocketLine line(connection.door());
  if (!line.open().ok()) return false;
  char ch = 0;
  SerialPort::ReadResult result = SerialPort::ReadResult::kChar;
  return line.readChar(kLongWaitMs, &ch, &result).ok() &&
         result == SerialPort::ReadResult::kHungUp && line.modemStatus() == 0;
}

bool socketWriteDropsWhatAStalledClientCannotTake() {
  LoopbackConnection connection;
  PosixSocketLine line(connection.door());
  // Far more than the socket buffers hold, and the client reads nothing.
  return line.open().ok() && line.write(std::string(64 << 20, 'x')).ok();
}

// The holder of a lock is normally done in milliseconds: a termination
// signal does not end the wait for it, which goes on until the holder lets
// go.
TEST(LockWaitTest, GoesOnThroughATerminationSignalUntilTheHolderLetsGo) {
  ScratchFolder dir;
  std::string path = (dir / "b.lck").string();
  int holder = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  PosixFileSystem files;
  expectLockTakenOnceReleased(files, path, kGenerousMs, [holder] {
    ::usleep(300 * 1000);
    ::close(holder);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Waits, EveryWaitTest,
    ::testing::Values(
        WaitCase{"LineRead", lineReadReportsAHangUp},
        WaitCase{"RegisterFile", registerFileReadsNoCarrier},
        WaitCase{"LineWriteStall", lineWriteDropsWhatAStalledLineCannotTake},
        WaitCase{"FileWriteStall", fileWriteFailsAsAStalledDevice},
        WaitCase{"KeyWait", keyWaitAnswersAsAtTheEndOfInput},
        WaitCase{"Tone", toneStops},
        WaitCase{"SocketRead", socketReadReportsAHangUp},
        WaitCase{"SocketWriteStall",
                 socketWriteDropsWhatAStalledClientCannotTake}),
    CaseName());

// Waits for `child` at most kGenerousMs; kills it when it is still there.
int reap(pid_t child) {
  long long deadline = monotonicMs() + kGenerousMs;
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (monotonicMs() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    ::poll(nullptr, 0, 10);
  }
  return status;
}

// The child makes a wait of minutes and must be ended by the signals the
// parent sends once it has started waiting.
struct SignalCase {
  const char* name;
  int signal;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

// Forks a child that catches the termination signals as the program does.
pid_t forkCatchingTermination() {
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child == 0) catchTerminationSignals();
  return child;
}

class SignalWhileWaitingTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalWhileWaitingTest,
       EndsALineReadAsAHangUpAndTheSecondEndsTheProgram) {
  Pty pty;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = forkCatchingTermination();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PosixSerialPort port(envOf({{"CALLROLL_COM1", pty.slave()}}));
    if (!port.open("COM1:2400").ok()) ::_exit(3);
    (void)!::write(ready[1], "r", 1);
    char ch = 0;
    SerialPort::ReadResult result = SerialPort::ReadResult::kChar;
    if (!port.readChar(kLongWaitMs, &ch, &result).ok()) ::_exit(4);
    if (result != SerialPort::ReadResult::kHungUp) ::_exit(5);
    // Still waiting for the second signal: it must end the program.
    (void)!::write(ready[1], "h", 1);
    waitFor(-1, 0, kLongWaitMs, nullptr);
    ::poll(nullptr, 0, kLongWaitMs);
    ::_exit(6);
  }
  char got = 0;
  ASSERT_EQ(::read(ready[0], &got, 1), 1);
  ASSERT_EQ(got, 'r');
  ::poll(nullptr, 0, 100);  // into the read's poll
  ::kill(child, GetParam().signal);
  ASSERT_EQ(::read(ready[0], &got, 1), 1) << "the read did not end";
  EXPECT_EQ(got, 'h');
  ::kill(child, GetParam().signal);
  int status = reap(child);
  ASSERT_NE(status, -1) << "the second signal did not end the program";
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), GetParam().signal);
  ::close(ready[0]);
  ::close(ready[1]);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileWaitingTest,
                         ::testing::Values(SignalCase{"Termination", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP},
                                           SignalCase{"Interrupt", SIGINT}),
                         CaseName());

TEST(StallGuardTest, AWriteThatNothingTakesEndsAfterTheGuard) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  int err = 0;
  EXPECT_EQ(writeGuarded(fds[1], std::string(1 << 20, 'x'), &err, 200),
            WriteResult::kStalled);
  ::close(fds[0]);
  ::close(fds[1]);
}

// A descriptor made non-blocking by someone else (a board that shares its
// standard output, say) and read by nobody: the write fails as a stalled
// device once nothing more is taken for the guard.
TEST(StallGuardTest,
     AWholeWriteToANonBlockingPipeNobodyReadsEndsAfterTheGuard) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  EXPECT_EQ(writeAll(fds[1], std::string(1 << 20, 'x'), "pipe", 200).code(),
            fail::kDeviceTimeout);
  ::close(fds[0]);
  ::close(fds[1]);
}

// A stdio line whose reader stops reading: the write must wait in a poll
// the guard and the signals can end, not block in the kernel. The child
// writes a megabyte to a pipe nobody reads; SIGTERM must free it.
TEST(StallGuardTest, AStdioLineWriteToAStoppedReaderCanBeEnded) {
  int out[2], ready[2];
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = forkCatchingTermination();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::dup2(out[1], STDOUT_FILENO) < 0) ::_exit(2);
    PosixSerialPort port(envOf({{"CALLROLL_COM1", "stdio"}}));
    if (!port.open("COM1:2400").ok()) ::_exit(3);
    (void)!::write(ready[1], "r", 1);
    if (!port.write(std::string(1 << 20, 'x')).ok()) ::_exit(4);
    ::_exit(0);
  }
  char got = 0;
  ASSERT_EQ(::read(ready[0], &got, 1), 1);
  ::poll(nullptr, 0, 200);  // the pipe is full by now
  ::kill(child, SIGTERM);
  int status = reap(child);
  ASSERT_NE(status, -1) << "the write to standard output blocked";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int fd : {out[0], out[1], ready[0], ready[1]}) ::close(fd);
}

// Runs a write in a child that catches the termination signals: `prepare`
// is given a FIFO whose one reader never reads and returns the write, whose
// result is the child's exit code. SIGTERM is sent once the write has had
// time to fill the FIFO. Returns the exit code, or -1 when the child did not
// end by itself.
using StoppedWrite = std::function<std::function<int()>(const std::string&)>;
int exitOfWriteToStoppedFifo(const StoppedWrite& prepare) {
  ScratchFolder dir;
  std::string fifo = dir / "stopped";
  if (::mkfifo(fifo.c_str(), 0600) != 0) return -2;
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  int ready[2];
  if (reader < 0 || ::pipe(ready) != 0) return -2;
  pid_t child = forkCatchingTermination();
  if (child < 0) return -2;
  if (child == 0) {
    std::function<int()> write = prepare(fifo);
    (void)!::write(ready[1], "r", 1);
    ::_exit(write());
  }
  char got = 0;
  int status = -1;
  if (::read(ready[0], &got, 1) == 1) {
    ::poll(nullptr, 0, 200);  // the FIFO is full by now
    ::kill(child, SIGTERM);
    status = reap(child);
  } else {
    ::waitpid(child, &status, 0);  // it ended before its write
  }
  for (int fd : {reader, ready[0], ready[1]}) ::close(fd);
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A local screen whose reader stops reading: the console's write must wait
// where a termination signal ends it, not block in the kernel, whether the
// screen is a CALLROLL_CONSOLE FIFO or a pipe on standard output.
struct ScreenCase {
  const char* name;
  bool named;  // CALLROLL_CONSOLE, or standard output
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class StoppedScreenTest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(StoppedScreenTest,
       AConsoleWriteToAStoppedReaderEndsAtATerminationSignal) {
  bool named = GetParam().named;
  int code = exitOfWriteToStoppedFifo([named](const std::string& fifo) {
    std::map<std::string, std::string> env = {{"LANG", "C"}};
    if (named) {
      env["CALLROLL_CONSOLE"] = fifo;
    } else {
      int out = ::open(fifo.c_str(), O_WRONLY);
      if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(2);
      ::close(out);
    }
    std::shared_ptr<PosixConsole> console = makePosixConsole(envOf(env));
    return std::function<int()>([console] {
      return console->write(std::string(1 << 20, 'x')).ok() ? 0 : 4;
    });
  });
  ASSERT_NE(code, -1) << "the write to the screen blocked";
  EXPECT_EQ(code, 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, StoppedScreenTest,
                         ::testing::Values(ScreenCase{"CallrollConsole", true},
                                           ScreenCase{"StandardOutput", false}),
                         CaseName());

// A bulletin or error log at a FIFO whose reader stops reading: the write
// must wait where a termination signal ends it, and fail as a write that
// timed out.
struct StoppedFileCase {
  const char* name;
  Status (*open)(PosixFileSystem&, const std::string&,
                 std::unique_ptr<OutputFile>*);
};

void PrintTo(const StoppedFileCase& c, std::ostream* os) { *os << c.name; }

class StoppedFileTest : public ::testing::TestWithParam<StoppedFileCase> {};

TEST_P(StoppedFileTest,
       AWriteToAStoppedFifoFailsAsATimeOutAtATerminationSignal) {
  auto open = GetParam().open;
  int code = exitOfWriteToStoppedFifo([open](const std::string& fifo) {
    auto files = std::make_shared<PosixFileSystem>();
    std::shared_ptr<OutputFile> file;
    std::unique_ptr<OutputFile> opened;
    if (!open(*files, fifo, &opened).ok()) ::_exit(2);
    file = std::move(opened);
    return std::function<int()>([files, file] {
      return file->write(std::string(1 << 20, 'x')).code();
    });
  });
  ASSERT_NE(code, -1) << "the write to the FIFO blocked";
  EXPECT_EQ(code, fail::kDeviceTimeout);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StoppedFileTest,
    ::testing::Values(
        StoppedFileCase{"Bulletin",
                        [](PosixFileSystem& files, const std::string& path,
                           std::unique_ptr<OutputFile>* file) {
                          return files.openWrite(path, {}, file);
                        }},
        StoppedFileCase{"ErrorLog",
                        [](PosixFileSystem& files, const std::string& path,
                           std::unique_ptr<OutputFile>* file) {
                          return files.openAppend(path, file);
                        }}),
    CaseName());

}  // namespace
}  // namespace callroll
