// Scaling: one synthetic job made by repeating real steps to 1, 10 and
// 100 MB; MB/s must stay flat. Prints the median MB/s of each size and exits
// 1 when the 100 MB job runs slower than the 1 MB job by more than kMaxSlowdown.
//   bench_scaling [google-benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_common.hpp"
#include "tolvane/parser.hpp"

namespace {

constexpr double kMaxSlowdown = 1.5;

void BM_ParseSynthetic(benchmark::State& state) {
  const std::string text = bench::synthetic_job(static_cast<std::size_t>(state.range(0)) << 20);
  tolvane::parser::ParseOptions options;
  options.enable_external_procs = false;
  for (auto _ : state) benchmark::DoNotOptimize(tolvane::parser::parse_jcl_text(text, false, options));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseSynthetic)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The console output (plain, counters as columns), plus the median bytes per
// second of each size.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  MedianReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      const auto found = run.counters.find("bytes_per_second");
      if (found != run.counters.end()) median[run.run_name.args] = found->second.value;
    }
  }
  std::map<std::string, double> median;  // "1", "10", "100" -> bytes/s
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const auto& [size, rate] : reporter.median) std::printf("%s MB job: %.1f MB/s\n", size.c_str(), rate / 1e6);
  if (!reporter.median.contains("1") || !reporter.median.contains("100")) return 0;  // a filtered run
  const double slowdown = reporter.median["1"] / reporter.median["100"];
  std::printf("1 MB job / 100 MB job MB/s: %.2f (at most %.1f): %s\n", slowdown, kMaxSlowdown,
              slowdown <= kMaxSlowdown ? "flat" : "NOT FLAT");
  return slowdown <= kMaxSlowdown ? 0 : 1;
}
