// Parses every corpus file with the C++ API and prints throughput, per-file
// latency percentiles and the ratio to a plain line split of the same bytes.
//   bench_corpus CORPUS_DIR [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "bench_common.hpp"
#include "tolvane/card_merge.hpp"
#include "tolvane/errors.hpp"
#include "tolvane/parser.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The floor: the text cut into lines at "\n", as views (str.split("\n")).
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

// Statements as the merge makes them: "//" texts, comments aside, each
// counted once however many cards it spans.
std::size_t count_statements(std::string_view text) {
  static const tolvane::card_merge::ContinuationLineHandler merger;
  std::size_t n = 0;
  for (const auto& [merged, line] : merger.merge_continuation_lines(split_lines(text))) {
    if (merged.starts_with("//") && !merged.starts_with("//*")) ++n;
  }
  return n;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_corpus CORPUS_DIR [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  const auto files = bench::load_corpus(argv[1]);
  std::size_t bytes = 0;
  std::size_t statements = 0;
  for (const auto& f : files) {
    bytes += f.text.size();
    statements += count_statements(f.text);
  }
  tolvane::parser::ParseOptions options;
  options.enable_external_procs = false;
  std::vector<double> best(files.size(), 1e9);
  std::vector<double> round_times;
  std::size_t failures = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto round_start = Clock::now();
    for (std::size_t i = 0; i < files.size(); ++i) {
      const auto start = Clock::now();
      try {
        (void)tolvane::parser::parse_jcl_text(files[i].text, false, options);
      } catch (const tolvane::errors::JCLError&) {
        if (r == 0) ++failures;
      }
      best[i] = std::min(best[i], seconds_since(start));
    }
    round_times.push_back(seconds_since(round_start));
  }
  // The median round: other work on the machine only ever slows a round.
  const double per_round = percentile(round_times, 0.5);
  std::size_t lines = 0;
  std::vector<double> split_times;
  for (int r = 0; r < rounds; ++r) {
    const auto split_start = Clock::now();
    for (const auto& f : files) lines += split_lines(f.text).size();
    split_times.push_back(seconds_since(split_start));
  }
  const double split = percentile(split_times, 0.5);
  std::printf("files %zu, %.2f MB, %zu statements, %zu raise JCL errors\n", files.size(), bytes / 1e6, statements,
              failures);
  std::printf("C++ parse_jcl: %.1f MB/s, %.0f statements/s (median of %d rounds)\n", bytes / 1e6 / per_round,
              statements / per_round, rounds);
  std::printf("per file (best of rounds): median %.1f us, p99 %.1f us, max %.1f us\n", percentile(best, 0.5) * 1e6,
              percentile(best, 0.99) * 1e6, percentile(best, 1.0) * 1e6);
  std::printf("line split floor: %.1f MB/s; parse/split time ratio %.1f (%zu lines)\n", bytes / 1e6 / split,
              per_round / split, lines / rounds);
  return 0;
}
