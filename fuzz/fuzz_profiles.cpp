// Every program profile on the steps of arbitrary bytes, dispatched as the
// profile registry dispatches: the step's program, stripped and upper-cased,
// picks the profile that claims it. Procedure steps are analysed too.
#include "every_profile.hpp"
#include "fuzzed_job.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const tolvane::model::JobPtr job = tolvane::fuzz::parse_fuzzed_job(data, size);
  if (job) tolvane::fuzz::for_each_step_anywhere(*job, tolvane::fuzz::analyze_with_profile);
  return 0;
}
