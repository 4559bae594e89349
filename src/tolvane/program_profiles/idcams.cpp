#include "tolvane/program_profiles/idcams.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "tolvane/dataset_lifecycle.hpp"
#include "tolvane/program_profiles/line_scan.hpp"
#include "tolvane/text.hpp"

namespace tolvane::program_profiles::idcams {

namespace {

using dataset_lifecycle::DatasetEvent;

// The line-anchored patterns run in their skipping form, so that a long run
// of blank lines is walked once even when the regex engine has no JIT.
const regex::Regex& re_delete() {
  static const regex::Regex re(line_scan::skipping_blank_runs(DELETE_PATTERN), COMMAND_FLAGS);
  return re;
}
const regex::Regex& re_define() {
  static const regex::Regex re(line_scan::skipping_blank_runs(DEFINE_PATTERN), COMMAND_FLAGS);
  return re;
}
const regex::Regex& re_name_param() {
  static const regex::Regex re(NAME_PARAM_PATTERN, NAME_PARAM_FLAGS);
  return re;
}
const regex::Regex& re_repro() {
  static const regex::Regex re(line_scan::skipping_blank_runs(REPRO_PATTERN), COMMAND_FLAGS);
  return re;
}
const regex::Regex& re_alter() {
  static const regex::Regex re(line_scan::skipping_blank_runs(ALTER_PATTERN), COMMAND_FLAGS);
  return re;
}
const regex::Regex& re_listcat() {
  static const regex::Regex re(line_scan::skipping_blank_runs(LISTCAT_PATTERN), COMMAND_FLAGS);
  return re;
}

std::string group_text(const regex::Match& m) { return std::string(m.group(1).value_or("")); }

// The NAME operand of each DEFINE: the first NAME(...) match at or after the
// end of the DEFINE. All NAME matches are taken in one pass and the DEFINEs
// walk them in step, so the text is scanned once, not once per DEFINE. The
// non-overlapping matches hold that first match for every DEFINE: a DEFINE
// ends with a letter of its kind followed by a word boundary, which cannot
// fall inside a NAME(...) operand.
std::vector<std::string> define_names(std::string_view text, const std::vector<std::size_t>& define_ends) {
  std::vector<std::pair<std::size_t, std::string>> operands;
  re_name_param().for_each(text, [&](const regex::Match& m) { operands.emplace_back(m.start(), group_text(m)); });
  std::vector<std::string> names;
  std::size_t next = 0;
  for (const std::size_t end : define_ends) {
    while (next < operands.size() && operands[next].first < end) ++next;
    names.push_back(next < operands.size() ? strip_quotes(operands[next].second) : std::string("(unknown)"));
  }
  return names;
}

struct Findings {
  std::string step_name;
  std::int64_t line_number = 0;
  std::vector<DatasetEvent> events;
  std::vector<std::string> notes;

  void add_event(const char* action, const char* status, const char* normal) {
    events.push_back(DatasetEvent{step_name, "SYSIN", action, status, normal, std::nullopt, line_number});
  }
};

void scan_deletes(std::string_view text, Findings& out) {
  re_delete().for_each(text, [&](const regex::Match& m) {
    out.add_event("DELETE", "OLD", "DELETE");
    out.notes.push_back("IDCAMS DELETE " + strip_quotes(group_text(m)));
  });
}

void scan_defines(std::string_view text, Findings& out) {
  std::vector<std::string> kinds;
  std::vector<std::size_t> ends;
  re_define().for_each(text, [&](const regex::Match& m) {
    kinds.push_back(text::upper(group_text(m)));
    ends.push_back(m.end());
  });
  if (kinds.empty()) return;
  const std::vector<std::string> names = define_names(text, ends);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    out.add_event("ALLOCATE", "NEW", "CATLG");
    out.notes.push_back("IDCAMS DEFINE " + kinds[i] + " " + names[i]);
  }
}

void scan_alters(std::string_view text, Findings& out) {
  re_alter().for_each(
      text, [&](const regex::Match& m) { out.notes.push_back("IDCAMS ALTER " + strip_quotes(group_text(m))); });
}

std::string summary_of(const Findings& found) {
  if (found.events.empty() && found.notes.empty()) return "IDCAMS with no recognised commands";
  return "IDCAMS: " + std::to_string(found.events.size()) + " dataset mutations, " +
         std::to_string(found.notes.size()) + " commands";
}

}  // namespace

std::string strip_quotes(std::string_view s) {
  std::string_view out = text::strip(s);
  // A lone quote both begins and ends with one, so it becomes "".
  if (!out.empty() && out.front() == '\'' && out.back() == '\'') {
    out = out.size() == 1 ? std::string_view() : out.substr(1, out.size() - 2);
  }
  return std::string(out);
}

std::vector<std::string> IDCAMSProfile::program_names() const { return {"IDCAMS"}; }

base::ProgramAnalysis IDCAMSProfile::analyze(const model::Step& step) const {
  const std::string text = base::sysin_text(step).value_or("");
  Findings found{step.name.value_or(""), step.line_number, {}, {}};
  // Notes go command by command in this fixed order, not in text order.
  scan_deletes(text, found);
  scan_defines(text, found);
  if (re_repro().found_in(text)) found.notes.emplace_back("IDCAMS REPRO (copy INFILE -> OUTFILE)");
  scan_alters(text, found);
  if (re_listcat().found_in(text)) found.notes.emplace_back("IDCAMS LISTCAT");

  base::ProgramAnalysis analysis;
  analysis.program = "IDCAMS";
  analysis.step_name = found.step_name;
  analysis.summary = summary_of(found);
  analysis.dataset_events = std::move(found.events);
  analysis.notes = std::move(found.notes);
  if (!text.empty()) analysis.raw_control = text;
  return analysis;
}

}  // namespace tolvane::program_profiles::idcams
