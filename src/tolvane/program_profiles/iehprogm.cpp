#include "tolvane/program_profiles/iehprogm.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "tolvane/dataset_lifecycle.hpp"
#include "tolvane/program_profiles/line_scan.hpp"

namespace tolvane::program_profiles::iehprogm {

namespace {

using dataset_lifecycle::DatasetEvent;

// The line-anchored patterns run in their skipping form, so that a long run
// of blank lines is walked once even when the regex engine has no JIT.
const regex::Regex& re_scratch() {
  static const regex::Regex re(line_scan::skipping_blank_runs(SCRATCH_PATTERN), STATEMENT_FLAGS);
  return re;
}
const regex::Regex& re_rename() {
  static const regex::Regex re(line_scan::skipping_blank_runs(RENAME_PATTERN), STATEMENT_FLAGS);
  return re;
}
const regex::Regex& re_catlg() {
  static const regex::Regex re(line_scan::skipping_blank_runs(CATLG_PATTERN), STATEMENT_FLAGS);
  return re;
}
const regex::Regex& re_uncatlg() {
  static const regex::Regex re(line_scan::skipping_blank_runs(UNCATLG_PATTERN), STATEMENT_FLAGS);
  return re;
}
const regex::Regex& re_bldg() {
  static const regex::Regex re(line_scan::skipping_blank_runs(BLDG_PATTERN), STATEMENT_FLAGS);
  return re;
}
const regex::Regex& re_connect() {
  static const regex::Regex re(line_scan::skipping_blank_runs(CONNECT_PATTERN), STATEMENT_FLAGS);
  return re;
}

// The event a statement gives, if any: action, status, normal disposition.
struct EventKind {
  const char* action;
  const char* status;
  const char* normal;
};

struct Findings {
  std::string step_name;
  std::int64_t line_number = 0;
  std::vector<DatasetEvent> events;
  std::vector<std::string> notes;

  // One note "<word> <name>" per match, in text order, each with its event
  // when the statement gives one.
  void scan(const regex::Regex& pattern, std::string_view text, const char* word,
            const std::optional<EventKind>& kind) {
    pattern.for_each(text, [&](const regex::Match& m) {
      if (kind)
        events.push_back(
            DatasetEvent{step_name, "SYSIN", kind->action, kind->status, kind->normal, std::nullopt, line_number});
      notes.push_back(std::string(word) + " " + std::string(m.group(1).value_or("")));
    });
  }
};

std::string summary_of(const Findings& found) {
  if (found.events.empty() && found.notes.empty()) return "IEHPROGM with no recognised commands";
  return "IEHPROGM: " + std::to_string(found.events.size()) + " dataset mutations, " +
         std::to_string(found.notes.size()) + " commands";
}

}  // namespace

std::vector<std::string> IEHPROGMProfile::program_names() const { return {"IEHPROGM"}; }

base::ProgramAnalysis IEHPROGMProfile::analyze(const model::Step& step) const {
  const std::string text = base::sysin_text(step).value_or("");
  Findings found{step.name.value_or(""), step.line_number, {}, {}};
  // Notes go statement by statement in this fixed order, not in text order;
  // so do the events (SCRATCH, CATLG, UNCATLG).
  found.scan(re_scratch(), text, "SCRATCH", EventKind{"DELETE", "OLD", "DELETE"});
  found.scan(re_rename(), text, "RENAME", std::nullopt);
  found.scan(re_catlg(), text, "CATLG", EventKind{"ALLOCATE", "NEW", "CATLG"});
  found.scan(re_uncatlg(), text, "UNCATLG", EventKind{"UNCATALOG", "OLD", "UNCATLG"});
  if (re_bldg().found_in(text)) found.notes.emplace_back("BLDG (build generation data group index)");
  if (re_connect().found_in(text)) found.notes.emplace_back("CONNECT (add user catalog connection)");

  base::ProgramAnalysis analysis;
  analysis.program = "IEHPROGM";
  analysis.step_name = found.step_name;
  analysis.summary = summary_of(found);
  analysis.dataset_events = std::move(found.events);
  analysis.notes = std::move(found.notes);
  if (!text.empty()) analysis.raw_control = text;
  return analysis;
}

}  // namespace tolvane::program_profiles::iehprogm
