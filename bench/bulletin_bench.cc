// Composing the bulletins and reading the store back, from a short list to the
// largest one configuration allows. Both should take time linear in the rows,
// so rows per second stays about the same across the sizes.
#include <benchmark/benchmark.h>

#include <string>

#include "bulletin/bulletin_fixtures.h"
#include "bulletin/layout.h"
#include "bulletin/reader.h"
#include "bulletin/writer.h"
#include "caller/caller_row.h"
#include "config/settings.h"
#include "platform/fake/platform.h"
#include "platform/posix/files.h"
#include "support/scratch_folder.h"
#include "support/whole_file.h"

namespace callroll {
namespace {

Settings benchSettings(int rows) {
  Settings s;
  s.boardTitle = "Bench BBS";
  s.ansiBulletinPath = "last.ans";
  s.plainBulletinPath = "last.txt";
  s.callersKept = static_cast<float>(rows);
  s.useBoardCode1 = true;
  s.boardCode1 = "@CLS@";
  s.openingBreaks = 1;
  s.accentLetter.assign(1, 'B');
  return s;
}

// A store as full as a bulletin of `rows` rows carries: rows - 1 of them.
RowStore fullStore(int rows, std::string_view prefix) {
  RowStore store;
  store.rows.reserve(rows - 1);
  const std::string body = rowBody(testing::johnSmith());
  for (int i = 1; i < rows; ++i)
    store.rows.push_back({std::string(prefix), body});
  return store;
}

void BM_ComposeBothBulletins(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const Settings settings = benchSettings(rows);
  const CallerRow row = testing::johnSmith();
  const RowStore ansiStore = fullStore(rows, "\xBA \x1b[1;35m");
  const RowStore plainStore = fullStore(rows, layout::kPlainPrefix);
  const RowColour colour{1, 36};
  for (auto _ : state) {
    std::string ansi =
        composeBulletin(BulletinPass::kAnsi, settings, row, ansiStore, colour);
    std::string plain = composeBulletin(BulletinPass::kPlain, settings, row,
                                        plainStore, colour);
    benchmark::DoNotOptimize(ansi.data());
    benchmark::DoNotOptimize(plain.data());
  }
  // Rows of both bulletins.
  state.SetItemsProcessed(state.iterations() * 2 * rows);
}
BENCHMARK(BM_ComposeBothBulletins)->Arg(100)->Arg(1000)->Arg(32764);

void BM_ReadStoreBack(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const Settings settings = benchSettings(rows);
  FakePlatform fake;
  fake.files[settings.ansiBulletinPath] =
      composeBulletin(BulletinPass::kAnsi, settings, testing::johnSmith(),
                      fullStore(rows, "\xBA \x1b[1;35m"), RowColour{1, 36});
  const int n = callersListed(static_cast<float>(rows) + 1);
  for (auto _ : state) {
    RowStore store;
    RowColour colour;
    readPreviousBulletin(fake.platform().files, settings.ansiBulletinPath, n,
                         &store, &colour);
    if (store.count() != rows) state.SkipWithError("rows lost");
    benchmark::DoNotOptimize(store.rows.data());
    // The fake logs every open and close; keep the log from growing.
    fake.events.clear();
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ReadStoreBack)->Arg(100)->Arg(1000)->Arg(32764);

// The same from a file on disk, through the POSIX file system's line reader.
void BM_ReadStoreBackFromDisk(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  Settings settings = benchSettings(rows);
  ScratchFolder dir;
  settings.ansiBulletinPath = dir / "last.ans";
  writeWholeFile(
      settings.ansiBulletinPath,
      composeBulletin(BulletinPass::kAnsi, settings, testing::johnSmith(),
                      fullStore(rows, "\xBA \x1b[1;35m"), RowColour{1, 36}));
  const int n = callersListed(static_cast<float>(rows) + 1);
  PosixFileSystem files;
  for (auto _ : state) {
    RowStore store;
    RowColour colour;
    readPreviousBulletin(files, settings.ansiBulletinPath, n, &store, &colour);
    if (store.count() != rows) state.SkipWithError("rows lost");
    benchmark::DoNotOptimize(store.rows.data());
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ReadStoreBackFromDisk)->Arg(100)->Arg(1000)->Arg(32764);

}  // namespace
}  // namespace callroll
