// Two costs of reading real sources, each timed on one synthetic text:
//   search_walk: search() called from each match end over one text of 64 or
//     256 KB,
//     with the text passed as a plain view (its UTF-8 checked on every call,
//     from the offset to the end) and as a regex::Subject (checked once).
//   comment_job: parse_jcl_text over a 1 MB job whose cards are mostly
//     comments, each offered to the JES3 routing test.
//   bench_costs [google-benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "tolvane/parser.hpp"
#include "tolvane/regex.hpp"

namespace {

constexpr std::size_t kTextBytes = std::size_t{1} << 20;

std::string repeated(const char* unit, std::size_t target_bytes) {
  std::string text;
  text.reserve(target_bytes + 256);
  char buffer[256];
  for (int i = 0; text.size() < target_bytes; ++i) {
    std::snprintf(buffer, sizeof buffer, unit, i);
    text += buffer;
  }
  return text;
}

template <class Text>
std::size_t walk(const tolvane::regex::Regex& re, const Text& text) {
  std::size_t found = 0;
  std::size_t pos = 0;
  while (auto m = re.search(text, pos)) {
    ++found;
    pos = m->end();
  }
  return found;
}

void BM_SearchWalk(benchmark::State& state) {
  const std::string text = repeated("  DELETE PROD.DATA.D%07d PURGE\n", static_cast<std::size_t>(state.range(1)) << 10);
  const tolvane::regex::Regex re("DELETE\\s+(\\S+)");
  const bool once = state.range(0) == 1;
  for (auto _ : state) {
    if (once) {
      benchmark::DoNotOptimize(walk(re, tolvane::regex::Subject(text)));
    } else {
      benchmark::DoNotOptimize(walk(re, std::string_view(text)));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.SetLabel(once ? "subject, one check" : "view, check per call");
}
BENCHMARK(BM_SearchWalk)->ArgsProduct({{0, 1}, {64, 256}})->Unit(benchmark::kMillisecond);

void BM_CommentJob(benchmark::State& state) {
  const std::string text = "//COMMENTS JOB (ACCT),'COSTS',CLASS=A\n" +
                           repeated(
                               "//S%07d EXEC PGM=IEFBR14\n"
                               "//* THIS STEP ONLY ALLOCATES, SEE THE RUN BOOK, SECTION 4.2\n"
                               "//*    CHANGED 2024-01-15 FOR THE NEW CATALOG STRUCTURE\n"
                               "//*------------------------------------------------------------\n"
                               "//DD1 DD DSN=PROD.DATA,DISP=SHR\n",
                               kTextBytes);
  tolvane::parser::ParseOptions options;
  options.enable_external_procs = false;
  for (auto _ : state) benchmark::DoNotOptimize(tolvane::parser::parse_jcl_text(text, false, options));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CommentJob)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
