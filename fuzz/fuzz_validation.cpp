// Every structural check on the model of arbitrary bytes, procedure steps
// included. A check reports faults as findings: nothing may escape.
#include "fuzzed_job.hpp"
#include "tolvane/validators.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace validators = tolvane::validators;
  const tolvane::model::JobPtr job = tolvane::fuzz::parse_fuzzed_job(data, size);
  if (!job) return 0;
  (void)validators::validate_job_structure(*job);
  (void)validators::validate_data_dependencies(*job);
  (void)validators::validate_output_references(*job);
  (void)validators::validate_procedures(*job);
  tolvane::fuzz::for_each_step_anywhere(*job, [](const tolvane::model::StepPtr& step) {
    (void)validators::validate_step_structure(*step);
    (void)validators::validate_jcl_identifier(step->name);
    for (const auto& dd : *step->dd_statements) {
      (void)validators::validate_dd_statement(*dd);
      (void)validators::validate_dataset_name(dd->dataset_name);
      (void)validators::validate_disposition(dd->disposition);
    }
  });
  return 0;
}
