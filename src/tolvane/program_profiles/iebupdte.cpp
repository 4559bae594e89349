/*
 * Turns the change-control lines of the SYSIN text into notes, and the SYSUT1 and SYSUT2
 * statements into data set events. The two parts do not depend on each other. Only the notes are
 * counted in the summary, so a step can have events and still be reported as having no recognised
 * control statements.
 */
#include "tolvane/program_profiles/iebupdte.hpp"

#include <utility>

#include "tolvane/dataset_lifecycle.hpp"
#include "tolvane/regex.hpp"
#include "tolvane/text.hpp"

namespace tolvane::program_profiles::iebupdte {

namespace {

namespace dl = dataset_lifecycle;

// The pattern opens with a literal `./` at the line start and has no leading `\s*`, so it is
// compiled as written, without the blank-run form that sibling profiles use.
const regex::Regex& ctl_pattern() {
  static const regex::Regex pattern(RE_CTL, regex::IGNORECASE | regex::MULTILINE);
  return pattern;
}

// For example, `./ add LIST=ALL,NAME=Pay1` gives "ADD NAME=Pay1" and `./ NUMBER` gives "NUMBER";
// the member name keeps its case.
std::vector<std::string> member_operations(std::string_view text) {
  std::vector<std::string> notes;
  ctl_pattern().for_each(text, [&notes](const regex::Match& m) {
    std::string note = text::upper(*m.group(1));
    const std::optional<std::string_view> member = m.group(2);
    if (member && !member->empty()) {
      note += " NAME=";
      note += *member;
    }
    notes.push_back(std::move(note));
  });
  return notes;
}

bool names_dataset(const model::DDPtr& dd) { return dd && dd->dataset_name && !dd->dataset_name->empty(); }

// Sets only the DISP status; the event's fields for the other two DISP tokens keep their defaults.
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

// The base input is only read, whatever its DISP status (passed on as
// written); the output counts as a new allocation and its DISP is not read.
std::vector<dl::DatasetEvent> update_events(const model::Step& step, const std::string& step_name) {
  const model::DDPtr input = step.get_dd(std::string("SYSUT1"));
  const model::DDPtr output = step.get_dd(std::string("SYSUT2"));
  std::vector<dl::DatasetEvent> events;
  if (names_dataset(input)) {
    const std::optional<std::string> status = dl::parse_disp_tokens(input->disposition)[0];
    events.push_back(
        make_event(step_name, *input, "SYSUT1", "OPEN_SHARED", status && !status->empty() ? *status : "SHR"));
  }
  if (names_dataset(output)) events.push_back(make_event(step_name, *output, "SYSUT2", "ALLOCATE", "NEW"));
  return events;
}

}  // namespace

base::ProgramAnalysis IEBUPDTEProfile::analyze(const model::Step& step) const {
  std::string text = base::sysin_text(step).value_or("");
  base::ProgramAnalysis result;
  result.program = "IEBUPDTE";
  result.step_name = step.name.value_or("");
  result.notes = member_operations(text);
  // Reads result.step_name, so the step name has to be set before this call.
  result.dataset_events = update_events(step, result.step_name);
  result.summary = result.notes.empty() ? std::string("IEBUPDTE with no recognised control statements")
                                        : "IEBUPDTE: " + std::to_string(result.notes.size()) + " member operation(s)";
  // The text is moved away last, after member_operations has read it.
  if (!text.empty()) result.raw_control = std::move(text);
  return result;
}

}  // namespace tolvane::program_profiles::iebupdte
