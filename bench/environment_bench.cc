// Reading the environment in order, as the run does for its variables: the
// cost of a whole walk against the number of entries (linear, not square).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/posix/system.h"

extern char** environ;

namespace callroll {
namespace {

void BM_WalkTheEnvironment(benchmark::State& state) {
  std::vector<std::string> entries;
  for (int64_t n = 0; n < state.range(0); ++n)
    entries.push_back("CALLROLL_BENCH_" + std::to_string(n) + "=x");
  std::vector<char*> table;
  for (std::string& entry : entries) table.push_back(entry.data());
  table.push_back(nullptr);
  char** saved = environ;
  environ = table.data();
  PosixEnvironment environment;
  std::string entry;
  for (auto _ : state) {
    int n = 1;
    while (environment.entry(n, &entry)) ++n;
    benchmark::DoNotOptimize(n);
  }
  environ = saved;
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WalkTheEnvironment)
    ->RangeMultiplier(10)
    ->Range(100, 100000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace callroll
