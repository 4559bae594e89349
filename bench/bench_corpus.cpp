// Parses every corpus file with the C++ API and prints throughput, per-file
// latency percentiles and the ratio to a plain line split of the same bytes.
//   bench_corpus CORPUS_DIR [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "bench_common.hpp"
#include "tolvane/errors.hpp"
#include "tolvane/parser.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::size_t count_statements(std::string_view text) {
  std::size_t n = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const auto line = text.substr(start, end - start);
    if (line.substr(0, 2) == "//" && line.substr(0, 3) != "//*" && line.size() > 2 && line[2] != ' ') ++n;
    start = end + 1;
  }
  return n;
}

// The floor: find every line end, touching each byte once.
std::size_t split_lines(std::string_view text) {
  std::size_t lines = 0;
  for (std::size_t pos = text.find('\n'); pos != std::string_view::npos; pos = text.find('\n', pos + 1)) ++lines;
  return lines;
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
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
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
  std::size_t failures = 0;
  double total = 0;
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
    total += seconds_since(round_start);
  }
  const double per_round = total / rounds;
  std::size_t lines = 0;
  const auto split_start = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (const auto& f : files) lines += split_lines(f.text);
  const double split = seconds_since(split_start) / rounds;
  std::printf("files %zu, %.2f MB, %zu statements, %zu raise JCL errors\n", files.size(), bytes / 1e6, statements,
              failures);
  std::printf("C++ parse_jcl: %.1f MB/s, %.0f statements/s (mean of %d rounds)\n", bytes / 1e6 / per_round,
              statements / per_round, rounds);
  std::printf("per file (best of rounds): median %.1f us, p99 %.1f us, max %.1f us\n", percentile(best, 0.5) * 1e6,
              percentile(best, 0.99) * 1e6, percentile(best, 1.0) * 1e6);
  std::printf("line split floor: %.1f MB/s; parse/split time ratio %.1f (%zu lines)\n", bytes / 1e6 / split,
              per_round / split, lines / rounds);
  return 0;
}
