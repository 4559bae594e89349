/*
 * Builds the one analysis that the copy utilities share, from the DD statements SYSUT1 and SYSUT2
 * alone. Each side is handled on its own: a DD that names a data set adds an event and a note, and
 * one that does not is passed over. The summary is chosen last, because it depends on whether
 * either side gave an event.
 */
#include "tolvane/program_profiles/iebgener.hpp"

#include <utility>

#include "tolvane/dataset_lifecycle.hpp"

namespace tolvane::program_profiles::iebgener {

namespace {

namespace dl = dataset_lifecycle;

// Tests the pointer, then the optional, then the text, so a true result means that both `*dd` and
// `*dd->dataset_name` can be dereferenced.
bool names_dataset(const model::DDPtr& dd) { return dd && dd->dataset_name && !dd->dataset_name->empty(); }

dl::DatasetEvent make_event(const std::string& step_name, const model::DDStatement& dd, const char* dd_name,
                            const char* action, std::string status) {
  dl::DatasetEvent event;
  event.step_name = step_name;
  event.dd_name = dd_name;
  event.action = action;
  event.disp_status = std::move(status);
  event.line_number = dd.line_number;
  return event;
}

}  // namespace

base::ProgramAnalysis copy_utility_analysis(const model::Step& step, const std::string& program) {
  const model::DDPtr input = step.get_dd(std::string("SYSUT1"));
  const model::DDPtr output = step.get_dd(std::string("SYSUT2"));
  base::ProgramAnalysis result;
  result.program = program;
  result.step_name = step.name.value_or("");
  if (names_dataset(input)) {
    const std::optional<std::string> status = dl::parse_disp_tokens(input->disposition)[0];
    // The input is only read, whatever status its DISP asks for; the status
    // itself is passed on as written.
    result.dataset_events.push_back(
        make_event(result.step_name, *input, "SYSUT1", "OPEN_SHARED", status && !status->empty() ? *status : "SHR"));
    result.notes.push_back("reads " + *input->dataset_name);
  }
  if (names_dataset(output)) {
    // The output counts as a new allocation; its DISP is not read.
    result.dataset_events.push_back(make_event(result.step_name, *output, "SYSUT2", "ALLOCATE", "NEW"));
    result.notes.push_back("writes " + *output->dataset_name);
  }
  // One event is enough: a step with SYSUT2 alone is still summed up as "copy SYSUT1 -> SYSUT2".
  result.summary = program + (result.dataset_events.empty() ? " (no SYSUT1/SYSUT2)" : ": copy SYSUT1 -> SYSUT2");
  return result;
}

}  // namespace tolvane::program_profiles::iebgener
