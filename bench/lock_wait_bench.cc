// The door waiting for the list's lock beside the same door finding it free:
// what the wait costs in system calls and wake-ups. The benchmark holds the
// lock of the sample board's list (flock on LASTCALL.ANS.lck) while the door
// starts, lets it go after the hold, and waits for the door's end.
//
//   BM_LockWait/hold_ms:H   H 0 (the lock free) or 2000.
//     Counters: wake_ups, the door's voluntary context switches (from its
//     rusage; a run that sleeps in the kernel until the lock is free wakes
//     about once); calls, its system calls counted by `strace -f -c` in a
//     second run of each turn (0 when strace is missing). Compare hold 2000
//     with hold 0: the difference is what the wait itself costs.
//
// CALLROLL_BENCH_DOOR measures another build of the door (program_support.h).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "program_support.h"

namespace callroll::bench {
namespace {

constexpr int kEndTimeoutMs = 30000;

void sleepMs(long ms) {
  struct timespec pause = {ms / 1000, (ms % 1000) * 1000000};
  while (::nanosleep(&pause, &pause) != 0) {
  }
}

// One run of the door with the lock held for `holdMs` from just before its
// start; traced when `countsFile` is not empty.
Ended runHeld(const Board& board, long holdMs, const std::string& countsFile) {
  board.restore();
  int lock = ::open(board.path("LASTCALL.ANS.lck").c_str(),
                    O_RDWR | O_CREAT | O_CLOEXEC, 0660);
  if (holdMs > 0) ::flock(lock, LOCK_EX);
  Start start{board.dir(), {"CALLROLL_CONSOLE=/dev/null"}};
  pid_t pid = countsFile.empty() ? startProgram(start)
                                 : startTracedProgram(start, countsFile);
  if (holdMs > 0) sleepMs(holdMs);
  ::close(lock);
  return waitEnd(pid, kEndTimeoutMs);
}

void BM_LockWait(benchmark::State& state) {
  const long holdMs = state.range(0);
  Board board(10, Logon::kLocal, false);
  if (!board.ok()) {
    state.SkipWithError(board.error().c_str());
    return;
  }
  const std::string counts = board.path("strace.txt");
  double wakeUps = 0, calls = 0;
  int turns = 0;
  for (auto _ : state) {
    Ended run = runHeld(board, holdMs, "");
    if (!run.ended) {
      state.SkipWithError("the door did not end");
      return;
    }
    wakeUps += static_cast<double>(run.voluntarySwitches);
    state.PauseTiming();
    if (runHeld(board, holdMs, counts).ended)
      calls += static_cast<double>(std::max(tracedCalls(counts), 0L));
    state.ResumeTiming();
    ++turns;
  }
  if (turns == 0) return;
  state.counters["wake_ups"] = wakeUps / turns;
  state.counters["calls"] = calls / turns;
}

BENCHMARK(BM_LockWait)
    ->ArgName("hold_ms")
    ->Arg(0)
    ->Arg(2000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace callroll::bench
