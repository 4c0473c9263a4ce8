// The caller's line on a pseudo-terminal: what waiting costs, and how soon a
// hang-up is seen.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/posix/io_ports.h"
#include "platform/posix/serial.h"

namespace callroll {
namespace {

// One wait slice at a prompt, between two looks at the carrier.
constexpr int kSliceMs = 50;

double seconds(clockid_t clock) {
  struct timespec ts;
  ::clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

struct PtyLine {
  PtyLine() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master);
    ::unlockpt(master);
    std::string slave = ::ptsname(master);
    port = std::make_unique<PosixSerialPort>(
        [slave](const std::string& name) -> std::optional<std::string> {
          if (name == "CALLROLL_COM1") return slave;
          return std::nullopt;
        });
    registers = makePosixIoPorts(
        [](const std::string&) -> std::optional<std::string> {
          return std::nullopt;
        },
        *port);
    opened = port->open("COM1:2400,N,8,1,CS,DS,CD").ok();
  }
  ~PtyLine() {
    port.reset();
    if (master >= 0) ::close(master);
  }
  int master = -1;
  std::unique_ptr<PosixSerialPort> port;
  std::unique_ptr<IoPorts> registers;
  bool opened = false;
};

// About one second at a prompt on a silent line, waiting in slices and
// looking at the carrier between them as the display does. cpu_per_wall is
// the share of the wall time spent on the CPU.
void BM_SilentPromptWait(benchmark::State& state) {
  PtyLine line;
  if (!line.opened) {
    state.SkipWithError("the line does not open");
    return;
  }
  SerialPort& serial = *line.port;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    double cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
    double wall0 = seconds(CLOCK_MONOTONIC);
    for (int slice = 0; slice < 1000 / kSliceMs; ++slice) {
      char ch;
      SerialPort::ReadResult result;
      serial.readChar(kSliceMs, &ch, &result);
      std::uint8_t status = 0;
      line.registers->read(0x3FE, &status);
      benchmark::DoNotOptimize(status);
    }
    cpu += seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    wall += seconds(CLOCK_MONOTONIC) - wall0;
  }
  state.counters["cpu_per_wall"] = wall > 0 ? cpu / wall : 0;
  state.counters["cpu_ms_per_s"] = wall > 0 ? 1000 * cpu / wall : 0;
}
BENCHMARK(BM_SilentPromptWait)->Unit(benchmark::kMillisecond)->Iterations(3);

// The time from the master side closing to readChar reporting the hang-up,
// in milliseconds (hangup_ms, the mean over the iterations).
void BM_HangUpLatency(benchmark::State& state) {
  double total = 0;
  int count = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PtyLine line;
    if (!line.opened) {
      state.SkipWithError("the line does not open");
      return;
    }
    state.ResumeTiming();
    double closedAt = 0;
    std::thread caller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      closedAt = seconds(CLOCK_MONOTONIC);
      ::close(line.master);
      line.master = -1;
    });
    char ch;
    SerialPort::ReadResult result = SerialPort::ReadResult::kTimeout;
    while (result != SerialPort::ReadResult::kHungUp) {
      line.port->readChar(5000, &ch, &result);
    }
    double seenAt = seconds(CLOCK_MONOTONIC);
    caller.join();
    total += (seenAt - closedAt) * 1000;
    ++count;
  }
  state.counters["hangup_ms"] = count ? total / count : 0;
}
BENCHMARK(BM_HangUpLatency)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace callroll
