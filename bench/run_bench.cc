// The whole run of the door, a local log-on that shows nothing, with a
// previous bulletin of 10, 1000 and 32764 rows (the most a configuration
// keeps), beside the floor program (durable_floor.c, C on libc alone) that
// reads the previous ANSI bulletin and writes two files of the sizes the run
// writes. Its plain form writes them in place: the bare I/O floor. Its
// durable form writes each to a new file, synced, renamed into place, the
// folder synced, as the door's file system does: the floor for a writer
// whose bulletins survive a power cut, and the one the door is held to.
// All are started as processes, so all pay for starting a program.
// BM_WholeRunCopies is the same run with the web page and the JSON of the
// list besides (--html, --json), beside floors that write all four files.
//
// Counters are medians over the iterations (the machine may be shared; a
// median shrugs off a slow outlier). The reported time is the door's wall
// time.
//   run_wall_ms, run_cpu_ms          the door: wall time, user + system CPU
//   base_wall_ms, base_cpu_ms        the plain floor
//   wall_ratio, cpu_ratio            door / plain floor
//   durable_wall_ms, durable_ratio   the durable floor, and door / it
//   paired_durable_ratio             the median of door / durable floor of
//                                    each turn (the figure to go by)
//   durable_cpu_ms, durable_cpu_ratio  (a sync writes the file out in the
//                                    caller's time; without one the kernel
//                                    does it later, charged to nobody here)
//   run_maxrss_kb, base_maxrss_kb    peak resident memory of each process
// CALLROLL_BENCH_DOOR=PATH measures another build of the door (an older one)
// against the same floor.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "program_support.h"

namespace callroll::bench {
namespace {

constexpr int kRunTimeoutMs = 60000;

size_t fileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

ino_t fileInode(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct Figures {
  std::vector<double> wall, cpu;
  long maxRssKb = 0;
  void add(double wallSeconds, const Ended& end) {
    wall.push_back(1000 * wallSeconds);
    cpu.push_back(1000 * end.cpuSeconds);
    maxRssKb = std::max(maxRssKb, end.maxRssKb);
  }
};

// The door's run and its floors, turn by turn: the floors write the files
// the door leaves in `outputs` (board names: the two bulletins first), each
// of the size the door gave it on a first run.
void measureRun(benchmark::State& state, const Start& start, const Board& board,
                const std::vector<std::string>& outputs) {
  const std::string ansi = board.path("LASTCALL.ANS");

  // One run first: the sizes the floors must write.
  board.restore();
  if (!waitEnd(startProgram(start), kRunTimeoutMs).ended) {
    state.SkipWithError("the program does not end");
    return;
  }
  std::vector<SizedFile> written;
  for (const std::string& name : outputs)
    written.push_back({board.path(name), fileSize(board.path(name))});
  const size_t ansiSize = written.front().size;
  // The door replaces a copy of the list only over its own earlier one, so
  // each door run finds the copies as the first run left them, not the
  // floor's bytes; they are kept on disk beside the board, and put back
  // before the floors as well, so that both replace the same files.
  using std::filesystem::copy_file;
  using std::filesystem::copy_options;
  for (size_t i = 2; i < written.size(); ++i)
    copy_file(written[i].path, written[i].path + ".door",
              copy_options::overwrite_existing);
  // Synced, as the run that wrote them left them.
  auto restoreCopies = [&] {
    for (size_t i = 2; i < written.size(); ++i) {
      copy_file(written[i].path + ".door", written[i].path,
                copy_options::overwrite_existing);
      int fd = ::open(written[i].path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
      }
    }
  };

  Figures run, base, durable;
  // A forked child starts with the pages it shares with this process, which
  // count towards its peak; free memory goes back first.
  releaseFreeMemory();
  // Door and floors take turns at going first, so that what one leaves
  // behind (pages to write back, a warm cache) weighs on each alike.
  bool doorFirst = true;
  for (auto _ : state) {
    auto runDoor = [&] {
      board.restore();
      restoreCopies();
      std::vector<ino_t> before;
      for (const SizedFile& file : written)
        before.push_back(fileInode(file.path));
      double startedAt = monotonicSeconds();
      Ended end = waitEnd(startProgram(start), kRunTimeoutMs);
      double wall = end.endedAt - startedAt;
      if (!end.ended || fileSize(ansi) != ansiSize) return false;
      // Every file replaced (renamed into place), with the size of the
      // first run's.
      for (size_t i = 0; i < written.size(); ++i)
        if (fileSize(written[i].path) != written[i].size ||
            fileInode(written[i].path) == before[i])
          return false;
      run.add(wall, end);
      state.SetIterationTime(wall);
      return true;
    };
    auto runFloors = [&] {
      for (bool sync : {false, true}) {
        board.restore();
        restoreCopies();
        double startedAt = monotonicSeconds();
        Ended end =
            waitEnd(startBaseline(start, ansi, written, sync), kRunTimeoutMs);
        if (!end.ended || end.status != 0) return false;
        (sync ? durable : base).add(end.endedAt - startedAt, end);
      }
      return true;
    };
    if (doorFirst ? !runDoor() : !runFloors()) {
      state.SkipWithError(doorFirst ? "the run failed" : "the floor failed");
      return;
    }
    if (doorFirst ? !runFloors() : !runDoor()) {
      state.SkipWithError(doorFirst ? "the floor failed" : "the run failed");
      return;
    }
    doorFirst = !doorFirst;
  }
  // The ratio of each turn's door to its durable floor: under a load that
  // changes while the benchmark runs, the fairest comparison.
  std::vector<double> paired;
  for (size_t i = 0; i < run.wall.size() && i < durable.wall.size(); ++i)
    if (durable.wall[i] > 0) paired.push_back(run.wall[i] / durable.wall[i]);
  state.counters["paired_durable_ratio"] = median(paired);
  const double runWall = median(run.wall), runCpu = median(run.cpu);
  const double baseWall = median(base.wall), baseCpu = median(base.cpu);
  const double durableWall = median(durable.wall);
  const double durableCpu = median(durable.cpu);
  state.counters["run_wall_ms"] = runWall;
  state.counters["run_cpu_ms"] = runCpu;
  state.counters["base_wall_ms"] = baseWall;
  state.counters["base_cpu_ms"] = baseCpu;
  state.counters["wall_ratio"] = baseWall > 0 ? runWall / baseWall : 0;
  state.counters["cpu_ratio"] = baseCpu > 0 ? runCpu / baseCpu : 0;
  state.counters["durable_wall_ms"] = durableWall;
  state.counters["durable_ratio"] = durableWall > 0 ? runWall / durableWall : 0;
  state.counters["durable_cpu_ms"] = durableCpu;
  state.counters["durable_cpu_ratio"] =
      durableCpu > 0 ? runCpu / durableCpu : 0;
  state.counters["run_maxrss_kb"] = static_cast<double>(run.maxRssKb);
  state.counters["base_maxrss_kb"] = static_cast<double>(base.maxRssKb);
}

void BM_WholeRunLocal(benchmark::State& state) {
  Board board(static_cast<int>(state.range(0)), Logon::kLocal,
              /*showList=*/false);
  if (!board.ok()) {
    state.SkipWithError(board.error().c_str());
    return;
  }
  measureRun(state, {board.dir(), {"CALLROLL_CONSOLE=/dev/null"}}, board,
             {"LASTCALL.ANS", "LASTCALL.ASC"});
}
BENCHMARK(BM_WholeRunLocal)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(32764)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

// The same run with both copies of the list (--html, --json), beside a floor
// that writes all four files.
void BM_WholeRunCopies(benchmark::State& state) {
  Board board(static_cast<int>(state.range(0)), Logon::kLocal,
              /*showList=*/false);
  if (!board.ok()) {
    state.SkipWithError(board.error().c_str());
    return;
  }
  Start start{board.dir(), {"CALLROLL_CONSOLE=/dev/null"}};
  start.args = {"--html", "last.html", "--json", "last.json"};
  measureRun(state, start, board,
             {"LASTCALL.ANS", "LASTCALL.ASC", "last.html", "last.json"});
}
BENCHMARK(BM_WholeRunCopies)
    ->Arg(10)
    ->Arg(32764)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

}  // namespace
}  // namespace callroll::bench
