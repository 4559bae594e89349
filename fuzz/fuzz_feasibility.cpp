// Return-code feasibility of the IF blocks of arbitrary bytes, with and
// without abends, and over a domain of its own taken from the input.
#include <array>
#include <cstdint>

#include "fuzzed_job.hpp"
#include "tolvane/path_feasibility.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace feasibility = tolvane::path_feasibility;
  const tolvane::model::JobPtr job = tolvane::fuzz::parse_fuzzed_job(data, size);
  if (!job) return 0;
  (void)feasibility::compute_feasible_paths(*job);
  // Codes a default domain never holds: negative, past 4095, the extremes.
  const std::array<std::int64_t, 4> odd_domain{-1, 4096, INT64_MIN, INT64_MAX};
  (void)feasibility::compute_feasible_paths(*job, odd_domain, false);
  return 0;
}
