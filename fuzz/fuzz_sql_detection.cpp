// SQL detection over the model of arbitrary bytes, and over the bytes
// themselves as one in-stream text.
#include "fuzzed_job.hpp"
#include "tolvane/query_scan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace query_scan = tolvane::query_scan;
  const std::string text = tolvane::utils::decode_with_fallback({reinterpret_cast<const char*>(data), size});
  (void)query_scan::detect_sql_in_text(text);
  const tolvane::model::JobPtr job = tolvane::fuzz::parse_fuzzed_job(data, size);
  if (!job) return 0;
  for (const auto& result : query_scan::detect_sql_in_job(*job)) (void)result.sql_categories();
  tolvane::fuzz::for_each_step_anywhere(
      *job, [](const tolvane::model::StepPtr& step) { (void)query_scan::detect_sql_in_step(*step); });
  return 0;
}
