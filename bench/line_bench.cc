// The door program on a pseudo-terminal: what it costs to wait at a prompt,
// how soon it ends when the caller goes, and how fast it shows a bulletin.
//
//   BM_WaitAtPrompt/0  a remote caller's MORE prompt (line on a pty)
//   BM_WaitAtPrompt/1  a local log-on's MORE prompt (keyboard a pty, screen
//                      a file); counters cpu_ms and cpu_percent of the
//                      program over 5 seconds of waiting
//   BM_HangUpToExit/0  the carrier dropped in the register file
//                      (CALLROLL_IOPORTS=file:...) while a remote caller sits
//                      at a MORE prompt
//   BM_HangUpToExit/1  the terminal hung up (master closed; the line is the
//                      program's standard input and output, its controlling
//                      terminal) at a MORE prompt; the time is from the drop
//                      to the program's exit, counters mean_ms and max_ms
//   BM_ShowOverPty     a bulletin of 32764 rows shown to a remote caller who
//                      answers every prompt at once, beside `cat` of the same
//                      file to a pty: bytes per second of each, from the first
//                      byte to the last (to the end prompt for the door)
#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "program_support.h"

namespace callroll::bench {
namespace {

constexpr int kPromptTimeoutMs = 10000;
constexpr int kEndTimeoutMs = 10000;
constexpr int kWaitMs = 5000;
// Enough rows for a bulletin longer than the first page of 29 lines.
constexpr int kPromptRows = 40;

bool stillRunning(pid_t pid) {
  siginfo_t info = {};
  return ::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

// A program waiting at its first MORE prompt, remote on `pty` or local with
// the pty as its keyboard.
struct WaitingProgram {
  pid_t pid = -1;
  std::string received;  // what the caller got, remote
};

// Ends a program that did not reach its prompt.
void giveUp(WaitingProgram* program) {
  waitEnd(program->pid, 0);
  program->pid = -1;
}

WaitingProgram startAtPrompt(const Board& board, Pty& pty, bool local,
                             std::vector<std::string> extra = {},
                             bool stdio = false) {
  WaitingProgram out;
  Start start{board.dir(), std::move(extra)};
  if (local) {
    start.input = pty.keeper();
    start.extra.push_back("CALLROLL_CONSOLE=" + board.path("console.out"));
    out.pid = startProgram(start);
    if (!waitForFileText(board.path("console.out"), kMorePrompt,
                         kPromptTimeoutMs))
      giveUp(&out);
    return out;
  }
  start.extra.push_back("CALLROLL_CONSOLE=/dev/null");
  if (stdio) {
    start.extra.push_back("CALLROLL_COM1=stdio");
    start.input = start.output = pty.keeper();
    start.controllingTerminal = true;
  } else {
    start.extra.push_back("CALLROLL_COM1=" + pty.slave());
  }
  out.pid = startProgram(start);
  if (!pty.readUntil(&out.received, kMorePrompt, 0, kPromptTimeoutMs))
    giveUp(&out);
  // The program holds the line now.
  pty.releaseKeeper();
  return out;
}

void BM_WaitAtPrompt(benchmark::State& state) {
  const bool local = state.range(0) == 1;
  Board board(kPromptRows, local ? Logon::kLocal : Logon::kRemote, true);
  if (!board.ok()) {
    state.SkipWithError(board.error().c_str());
    return;
  }
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    board.restore();
    std::remove(board.path("console.out").c_str());
    Pty pty;
    WaitingProgram program = startAtPrompt(board, pty, local);
    if (program.pid < 0) {
      state.SkipWithError("the program did not reach the prompt");
      return;
    }
    double cpu0 = processCpuSeconds(program.pid);
    double wall0 = monotonicSeconds();
    ::poll(nullptr, 0, kWaitMs);
    double cpu1 = processCpuSeconds(program.pid);
    double wall1 = monotonicSeconds();
    bool waited = stillRunning(program.pid);
    // Stop the listing; the program ends.
    pty.send("s");
    waitEnd(program.pid, kEndTimeoutMs);
    if (!waited || cpu0 < 0 || cpu1 < 0) {
      state.SkipWithError("the program did not wait at the prompt");
      return;
    }
    cpu += cpu1 - cpu0;
    wall += wall1 - wall0;
    state.SetIterationTime(wall1 - wall0);
  }
  state.counters["cpu_ms"] = 1000 * cpu / state.iterations();
  state.counters["cpu_percent"] = wall > 0 ? 100 * cpu / wall : 0;
}
BENCHMARK(BM_WaitAtPrompt)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_HangUpToExit(benchmark::State& state) {
  const bool registerFile = state.range(0) == 0;
  Board board(kPromptRows, Logon::kRemote, true);
  if (!board.ok()) {
    state.SkipWithError(board.error().c_str());
    return;
  }
  const std::string registers = board.path("ioports");
  double total = 0, longest = 0;
  int iteration = 0;
  for (auto _ : state) {
    board.restore();
    std::string bytes(kStatusRegister + 1, '\0');
    bytes[kStatusRegister] = static_cast<char>(0xB0);  // DCD, DSR, CTS
    writeWholeFile(registers, bytes);
    Pty pty;
    WaitingProgram program =
        registerFile ? startAtPrompt(board, pty, false,
                                     {"CALLROLL_IOPORTS=file:" + registers})
                     : startAtPrompt(board, pty, false, {}, /*stdio=*/true);
    if (program.pid < 0) {
      state.SkipWithError("the program did not reach the prompt");
      return;
    }
    // The program looks at the carrier between waits of a fixed slice; the
    // drop falls at a different point of a slice in each iteration.
    ::poll(nullptr, 0, iteration++ * 7 % 50);
    double droppedAt = monotonicSeconds();
    if (registerFile) {
      bytes[kStatusRegister] = 0x30;  // DSR and CTS, no carrier
      writeWholeFile(registers, bytes);
    } else {
      pty.hangUp();
    }
    Ended end = waitEnd(program.pid, kEndTimeoutMs);
    if (!end.ended) {
      state.SkipWithError("the program did not end");
      return;
    }
    double latency = end.endedAt - droppedAt;
    total += latency;
    longest = std::max(longest, latency);
    state.SetIterationTime(latency);
  }
  state.counters["mean_ms"] = 1000 * total / state.iterations();
  state.counters["max_ms"] = 1000 * longest;
}
BENCHMARK(BM_HangUpToExit)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

struct Throughput {
  size_t bytes = 0;
  double seconds = 0;
};

// The door shows the ANSI bulletin to a caller who answers every prompt.
Throughput showByProgram(const Board& board, int* prompts) {
  Throughput out;
  Pty pty;
  pid_t pid = startProgram(
      {board.dir(),
       {"CALLROLL_CONSOLE=/dev/null", "CALLROLL_COM1=" + pty.slave()}});
  std::string received;
  size_t searched = 0;
  double first = 0;
  *prompts = 0;
  while (pty.read(&received, kPromptTimeoutMs)) {
    if (first == 0 && !received.empty()) {
      first = monotonicSeconds();
      pty.releaseKeeper();
    }
    size_t from = searched;
    size_t end = received.find(kEndPrompt, from);
    if (end != std::string::npos) {
      out.seconds = monotonicSeconds() - first;
      out.bytes = end + kEndPrompt.size();
      pty.send("\r");
      break;
    }
    for (size_t at;
         (at = received.find(kMorePrompt, from)) != std::string::npos;) {
      from = at + kMorePrompt.size();
      ++*prompts;
      pty.send("c");
    }
    searched = std::max(from, received.size() > kEndPrompt.size()
                                  ? received.size() - kEndPrompt.size()
                                  : size_t{0});
  }
  // The rest of the run: the plain pass and the farewell.
  while (pty.read(&received, kEndTimeoutMs) && stillRunning(pid)) {
  }
  waitEnd(pid, kEndTimeoutMs);
  return out;
}

// `cat` of the same file to a raw pty.
Throughput showByCat(const std::string& path, size_t size) {
  Throughput out;
  Pty pty;
  pty.makeRaw();
  pid_t pid = startCat({"/", {}, -1, pty.keeper()}, path);
  pty.releaseKeeper();
  std::string received;
  double first = 0;
  while (received.size() < size && pty.read(&received, kPromptTimeoutMs)) {
    if (first == 0 && !received.empty()) first = monotonicSeconds();
  }
  out.seconds = monotonicSeconds() - first;
  out.bytes = received.size();
  waitEnd(pid, kEndTimeoutMs);
  return out;
}

void BM_ShowOverPty(benchmark::State& state) {
  Board board(32764, Logon::kRemote, true);
  if (!board.ok()) {
    state.SkipWithError(board.error().c_str());
    return;
  }
  double showBytes = 0, showSeconds = 0, catBytes = 0, catSeconds = 0;
  int prompts = 0;
  for (auto _ : state) {
    board.restore();
    Throughput shown = showByProgram(board, &prompts);
    std::string bulletin = board.path("LASTCALL.ANS");
    Throughput cat = showByCat(bulletin, readWholeFile(bulletin).size());
    if (shown.bytes == 0 || cat.bytes == 0) {
      state.SkipWithError("nothing was shown");
      return;
    }
    showBytes += shown.bytes;
    showSeconds += shown.seconds;
    catBytes += cat.bytes;
    catSeconds += cat.seconds;
    state.SetIterationTime(shown.seconds);
  }
  state.counters["door_MB_per_s"] = showBytes / showSeconds / 1e6;
  state.counters["cat_MB_per_s"] = catBytes / catSeconds / 1e6;
  state.counters["door_to_cat"] =
      (showBytes / showSeconds) / (catBytes / catSeconds);
  state.counters["bytes"] = showBytes / state.iterations();
  state.counters["prompts"] = prompts;
}
BENCHMARK(BM_ShowOverPty)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace callroll::bench
