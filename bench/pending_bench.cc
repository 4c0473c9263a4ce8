// Taking in the pending callers of a folder of 10,000 pending files, as the
// run holding the lock does (SharedList on the POSIX file system: the folder
// read, every file's time, its row), beside a floor that does the least any
// take-in must: one read of the folder, then open, fstat, read and close of
// each pending file. The two take turns at going first; the counter
// paired_ratio is the median of each turn's take-in over its floor.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bulletin/bulletin_fixtures.h"
#include "bulletin/writer.h"
#include "platform/fake/platform.h"
#include "platform/posix/files.h"
#include "run/shared_list.h"
#include "support/scratch_folder.h"
#include "support/whole_file.h"

namespace callroll {
namespace {

constexpr int kPendingFiles = 10000;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Every pending file of `folder` read as the floor reads it: the rows read.
int floorTakeIn(const std::string& folder, const std::string& start) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  int rows = 0;
  char buffer[256];
  while (struct dirent* entry = ::readdir(dir)) {
    if (std::string_view(entry->d_name).substr(0, start.size()) != start)
      continue;
    int fd = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (::fstat(fd, &st) == 0 && ::read(fd, buffer, sizeof buffer) > 0) ++rows;
    ::close(fd);
  }
  ::closedir(dir);
  return rows;
}

void BM_TakeInPendingFiles(benchmark::State& state) {
  ScratchFolder folder;
  const std::string list = folder / "LAST.ANS";
  writeWholeFile(list, "\r\n");
  const std::string row = rowBody(testing::johnSmith()) + "\r\n";
  for (int i = 0; i < kPendingFiles; ++i)
    writeWholeFile(list + ".pending.host." + std::to_string(i), row);
  PosixFileSystem files;
  FakePlatform fake;
  std::vector<double> door, floor, paired;
  bool doorFirst = true;
  for (auto _ : state) {
    double doorSeconds = 0, floorSeconds = 0;
    auto runDoor = [&] {
      const auto start = std::chrono::steady_clock::now();
      SharedList shared(files, fake.platform().clock);
      if (!shared.lock(list)) return false;
      shared.clearAndFindPending(list, folder / "LAST.ASC");
      const size_t rows =
          shared.pendingRows([](const std::string&, int) {}).size();
      doorSeconds = secondsSince(start);
      return rows == kPendingFiles;
    };
    auto runFloor = [&] {
      const auto start = std::chrono::steady_clock::now();
      const int rows = floorTakeIn(folder.path().string(), "LAST.ANS.pending.");
      floorSeconds = secondsSince(start);
      return rows == kPendingFiles;
    };
    if (!(doorFirst ? runDoor() && runFloor() : runFloor() && runDoor())) {
      state.SkipWithError("a pending file was not read");
      return;
    }
    doorFirst = !doorFirst;
    door.push_back(doorSeconds * 1000);
    floor.push_back(floorSeconds * 1000);
    if (floorSeconds > 0) paired.push_back(doorSeconds / floorSeconds);
  }
  state.counters["take_in_ms"] = median(door);
  state.counters["floor_ms"] = median(floor);
  state.counters["paired_ratio"] = median(paired);
}
BENCHMARK(BM_TakeInPendingFiles)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace callroll
