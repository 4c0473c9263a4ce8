// The console's control events as a lost carrier: every wait of the Windows
// platform ends when one comes, even a wait already under way, and the
// handler answers each kind of event as Windows needs. Waits are given
// minutes and must end long before (a generous bound, not a timing).
#include "platform/win32/waits.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "platform/env_map.h"
#include "platform/wait_cases.h"
#include "platform/win32/console.h"
#include "platform/win32/error.h"
#include "platform/win32/files.h"
#include "platform/win32/io_ports.h"
#include "platform/win32/platform.h"
#include "platform/win32/serial.h"
#include "support/case_name.h"
#include "support/scratch_folder.h"
#include "support/whole_file.h"

namespace callroll {
namespace {

// Far longer than any test may take: a wait that runs out is a wait the
// event did not end.
constexpr int kLongWaitMs = 10 * 60 * 1000;
// The bound a wait that the event ends must keep, with a wide margin over
// the 50 ms it takes on an idle machine.
constexpr long long kGenerousMs = 20000;
// How long after the start of a wait the event comes: the wait is under
// way by then on any machine that runs the tests at all.
constexpr auto kEventDelay = std::chrono::milliseconds(300);

// Set in the child that the second-event test starts.
constexpr char kChildVariable[] = "CALLROLL_TEST_SECOND_CONTROL_EVENT";

// Ctrl-C, as the system delivers it: on a thread of its own, while the
// test's thread waits. Joined on destruction.
class ControlEventSoon {
 public:
  explicit ControlEventSoon(DWORD event = CTRL_C_EVENT)
      : thread_([this, event] {
          std::this_thread::sleep_for(kEventDelay);
          answer_ = onConsoleControl(event);
        }) {}
  ~ControlEventSoon() {
    if (thread_.joinable()) thread_.join();
  }
  BOOL answer() {
    if (thread_.joinable()) thread_.join();
    return answer_;
  }

 private:
  BOOL answer_ = FALSE;
  std::thread thread_;
};

class Win32TerminationTest : public ::testing::Test {
 protected:
  void SetUp() override { setTerminationForTest(false); }
  void TearDown() override { setTerminationForTest(false); }
};

TEST_F(Win32TerminationTest, CtrlCAndCtrlBreakAreHandledAndAskTheRunToEnd) {
  for (DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT}) {
    setTerminationForTest(false);
    ASSERT_FALSE(terminationRequested());
    EXPECT_EQ(::WaitForSingleObject(terminationEvent(), 0), WAIT_TIMEOUT);
    EXPECT_TRUE(onConsoleControl(event)) << event;
    EXPECT_TRUE(terminationRequested()) << event;
    EXPECT_EQ(::WaitForSingleObject(terminationEvent(), 0), WAIT_OBJECT_0);
  }
}

TEST_F(Win32TerminationTest, AWaitUnderWayEndsWhenTheEventComes) {
  HANDLE never = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(never, nullptr);
  long long start = monotonicMs();
  {
    ControlEventSoon event;
    EXPECT_EQ(waitFor(never, kLongWaitMs), WaitResult::kTerminated);
    EXPECT_TRUE(event.answer());
  }
  EXPECT_EQ(waitFor(nullptr, kLongWaitMs), WaitResult::kTerminated);
  EXPECT_LT(monotonicMs() - start, kGenerousMs);
  ::CloseHandle(never);
}

TEST_F(Win32TerminationTest, WithoutAnEventAWaitEndsByItsHandleOrItsTime) {
  HANDLE set = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(waitFor(set, kLongWaitMs), WaitResult::kReady);
  ::ResetEvent(set);
  EXPECT_EQ(waitFor(set, 10), WaitResult::kTimeout);
  EXPECT_EQ(waitFor(nullptr, 10), WaitResult::kTimeout);
  ::CloseHandle(set);
}

// The handler's answer, once it has returned.
constexpr int kNoAnswerYet = -1;

TEST_F(Win32TerminationTest, AClosingConsoleWaitsForTheClosingSteps) {
  std::atomic<int> answer{kNoAnswerYet};
  std::thread handler([&] { answer = onConsoleControl(CTRL_CLOSE_EVENT); });
  // The run has been told, and the handler is still waiting for it.
  ASSERT_EQ(::WaitForSingleObject(terminationEvent(), kGenerousMs),
            WAIT_OBJECT_0);
  EXPECT_TRUE(terminationRequested());
  std::this_thread::sleep_for(kEventDelay);
  EXPECT_EQ(answer, kNoAnswerYet);
  long long start = monotonicMs();
  closingStepsDone();
  handler.join();
  // Well before the handler's own bound would have ended it.
  EXPECT_LT(monotonicMs() - start, static_cast<long long>(kClosingWaitMs) / 2);
  EXPECT_EQ(answer, TRUE);
}

TEST_F(Win32TerminationTest, AClosingConsoleWaitsNoLongerThanWindowsAllows) {
  long long start = monotonicMs();
  EXPECT_TRUE(onConsoleControl(CTRL_CLOSE_EVENT));
  long long took = monotonicMs() - start;
  EXPECT_GE(took, static_cast<long long>(kClosingWaitMs) - 100);
  EXPECT_LT(took, kGenerousMs);
  EXPECT_TRUE(terminationRequested());
}

TEST_F(Win32TerminationTest, TheEndOfThePlatformEndsTheWaitOfAClosingConsole) {
  auto platform = std::make_unique<Win32Platform>(envOf({}));
  std::atomic<int> answer{kNoAnswerYet};
  std::thread handler([&] { answer = onConsoleControl(CTRL_LOGOFF_EVENT); });
  ASSERT_EQ(::WaitForSingleObject(terminationEvent(), kGenerousMs),
            WAIT_OBJECT_0);
  std::this_thread::sleep_for(kEventDelay);
  EXPECT_EQ(answer, kNoAnswerYet);
  long long start = monotonicMs();
  platform.reset();
  handler.join();
  EXPECT_LT(monotonicMs() - start, static_cast<long long>(kClosingWaitMs) / 2);
  EXPECT_EQ(answer, TRUE);
}

// Run only as the child of the test below, where it must not come back.
TEST_F(Win32TerminationTest, SecondEventInTheChild) {
  if (::GetEnvironmentVariableA(kChildVariable, nullptr, 0) == 0)
    GTEST_SKIP() << "the child of ASecondEventEndsTheProgramAtOnce";
  onConsoleControl(CTRL_C_EVENT);
  onConsoleControl(CTRL_BREAK_EVENT);
  ::ExitProcess(0);  // the second event did not end the program
}

TEST_F(Win32TerminationTest, ASecondEventEndsTheProgramAtOnce) {
  wchar_t self[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  std::wstring command =
      L"\"" + std::wstring(self, length) +
      L"\" --gtest_filter=Win32TerminationTest.SecondEventInTheChild";
  ASSERT_TRUE(::SetEnvironmentVariableA(kChildVariable, "1"));
  // The child's report of its one test would only get in the way.
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE nowhere = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE,
                                 &inherited, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = startup.hStdError = nowhere;
  PROCESS_INFORMATION child = {};
  BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr,
                                  TRUE, 0, nullptr, nullptr, &startup, &child);
  ::SetEnvironmentVariableA(kChildVariable, nullptr);
  if (nowhere != INVALID_HANDLE_VALUE) ::CloseHandle(nowhere);
  ASSERT_TRUE(started) << ::GetLastError();
  EXPECT_EQ(::WaitForSingleObject(child.hProcess, kGenerousMs), WAIT_OBJECT_0);
  DWORD status = 0;
  ASSERT_TRUE(::GetExitCodeProcess(child.hProcess, &status));
  EXPECT_EQ(status, kControlExitStatus);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
}

TEST_P(EveryWaitTest, EndsAsALostCarrierWhenAControlEventComesDuringIt) {
  long long start = monotonicMs();
  ControlEventSoon event;
  EXPECT_TRUE(GetParam().wait());
  EXPECT_LT(monotonicMs() - start, kGenerousMs);
}

TEST_P(EveryWaitTest, EndsAtOnceAsALostCarrierAfterAControlEvent) {
  ASSERT_TRUE(onConsoleControl(CTRL_BREAK_EVENT));
  long long start = monotonicMs();
  EXPECT_TRUE(GetParam().wait());
  EXPECT_LT(monotonicMs() - start, kGenerousMs);
}

// `check` on the serial port of a line that is a named pipe, open, whose
// board end neither writes nor reads (4096 bytes fit in it).
bool onASilentPipeLine(const std::wstring& name,
                       const std::function<bool(Win32SerialPort&)>& check) {
  HANDLE board =
      ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1,
                         4096, 4096, 0, nullptr);
  if (board == INVALID_HANDLE_VALUE) return false;
  bool held = false;
  {
    Win32SerialPort line(envOf({{"CALLROLL_COM1", narrowText(name)}}));
    held = line.open("COM1:2400").ok() && check(line);
  }
  ::CloseHandle(board);
  return held;
}

bool lineReadReportsAHangUp() {
  return onASilentPipeLine(
      L"\\\\.\\pipe\\callroll-termination-read", [](Win32SerialPort& line) {
        char ch = 0;
        SerialPort::ReadResult result = SerialPort::ReadResult::kChar;
        return line.readChar(kLongWaitMs, &ch, &result).ok() &&
               result == SerialPort::ReadResult::kHungUp &&
               line.modemStatus() == 0;
      });
}

bool lineWriteDropsWhatAStalledLineCannotTake() {
  return onASilentPipeLine(
      L"\\\\.\\pipe\\callroll-termination-write", [](Win32SerialPort& line) {
        // Far more than the pipe holds, and nobody reads it.
        return line.write(std::string(1 << 20, 'x')).ok() &&
               line.modemStatus() == 0;
      });
}

bool keyWaitAnswersAsAtTheEndOfInput() {
  HANDLE readEnd = INVALID_HANDLE_VALUE, writeEnd = INVALID_HANDLE_VALUE;
  if (!::CreatePipe(&readEnd, &writeEnd, nullptr, 0)) return false;
  bool answered = false;
  {
    // A keyboard that never gives a key.
    Win32Console console(INVALID_HANDLE_VALUE, false, readEnd);
    std::string key;
    answered = console.waitKey(kLongWaitMs, &key) && key == "\r";
  }
  ::CloseHandle(readEnd);
  ::CloseHandle(writeEnd);
  return answered;
}

bool toneStops() {
  Win32Console console(INVALID_HANDLE_VALUE, false, INVALID_HANDLE_VALUE);
  // Ten minutes of ticks, audible and not.
  return console.tone(440, 18.2 * 600).ok() &&
         console.tone(20, 18.2 * 600).ok();
}

bool pipeReadGivesUp() {
  const std::wstring name = L"\\\\.\\pipe\\callroll-termination-file";
  HANDLE writer =
      ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND,
                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  if (writer == INVALID_HANDLE_VALUE) return false;
  Win32FileSystem files;
  std::unique_ptr<InputFile> in;
  std::string line;
  bool gaveUp = files.openRead(narrowText(name), &in).ok() &&
                in->readLine(&line).code() == fail::kDeviceTimeout;
  in.reset();
  ::CloseHandle(writer);
  return gaveUp;
}

bool registerFileReadsNoCarrier() {
  ScratchFolder dir;
  std::string file = (dir / "ioports").string();
  std::string bytes(0x400, '\0');
  bytes[0x3FE] = static_cast<char>(0xB0);  // DCD, DSR, CTS
  bytes[0x3FC] = 0x0B;
  writeWholeFile(file, bytes);
  Win32SerialPort line(envOf({}));
  std::unique_ptr<IoPorts> ports =
      makeWin32IoPorts(envOf({{"CALLROLL_IOPORTS", "file:" + file}}), line);
  std::uint8_t status = 0xFF, control = 0;
  // Long enough to read the registers after the event.
  std::this_thread::sleep_for(2 * kEventDelay);
  return ports->read(0x3FE, &status).ok() && status == 0 &&
         ports->read(0x3FC, &control).ok() && control == 0x0B;
}

// The holder of a lock is normally done in milliseconds: a console control
// event does not end the wait for it, which goes on until the holder lets
// go.
TEST(LockWaitTest, GoesOnThroughATerminationUntilTheHolderLetsGo) {
  ScratchFolder dir;
  std::string path = (dir / "b.lck").string();
  HANDLE holder =
      ::CreateFileW(wideText(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  OVERLAPPED whole = {};
  ASSERT_TRUE(::LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD,
                           MAXDWORD, &whole));
  Win32FileSystem files;
  expectLockTakenOnceReleased(files, path, static_cast<int>(kGenerousMs),
                              [holder] {
                                ::Sleep(300);
                                ::CloseHandle(holder);
                              });
}

INSTANTIATE_TEST_SUITE_P(
    Waits, EveryWaitTest,
    ::testing::Values(WaitCase{"LineRead", lineReadReportsAHangUp},
                      WaitCase{"LineWrite",
                               lineWriteDropsWhatAStalledLineCannotTake},
                      WaitCase{"KeyWait", keyWaitAnswersAsAtTheEndOfInput},
                      WaitCase{"Tone", toneStops},
                      WaitCase{"PipeRead", pipeReadGivesUp},
                      WaitCase{"RegisterFile", registerFileReadsNoCarrier}),
    CaseName());

}  // namespace
}  // namespace callroll
