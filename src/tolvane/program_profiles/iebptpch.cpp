/*
 * Matches the SYSIN text against four statement patterns, each compiled once on first use, and
 * adds a note for the SYSUT1 data set. control_notes covers the text and analyze appends the input
 * note after it, so the summary is built from both.
 */
#include "tolvane/program_profiles/iebptpch.hpp"

#include <optional>
#include <utility>

#include "tolvane/program_profiles/line_scan.hpp"
#include "tolvane/regex.hpp"
#include "tolvane/text.hpp"

namespace tolvane::program_profiles::iebptpch {

namespace {

constexpr auto kFlags = regex::IGNORECASE | regex::MULTILINE;

// The pattern runs in a form that skips runs of blank lines, because its leading `\s*` can cross
// line ends and would otherwise walk the same run again from each blank line.
const regex::Regex& mode_re() {
  static const regex::Regex re(line_scan::skipping_blank_runs(MODE_PATTERN), kFlags);
  return re;
}
const regex::Regex& member_re() {
  static const regex::Regex re(line_scan::skipping_blank_runs(MEMBER_PATTERN), kFlags);
  return re;
}
const regex::Regex& title_re() {
  static const regex::Regex re(line_scan::skipping_blank_runs(TITLE_PATTERN), kFlags);
  return re;
}
const regex::Regex& record_re() {
  static const regex::Regex re(line_scan::skipping_blank_runs(RECORD_PATTERN), kFlags);
  return re;
}

// The notes in their fixed order: mode, members, heading, field selection,
// input; the order of the statements in the text does not matter.
std::vector<std::string> control_notes(std::string_view text) {
  std::vector<std::string> notes;
  // Only the first mode statement is noted, so text with PRINT and then PUNCH gives PRINT. The
  // keyword matches in either case and is upper-cased here.
  if (const std::optional<regex::Match> mode = mode_re().search(text)) notes.push_back(text::upper(*mode->group(1)));
  member_re().for_each(text, [&](const regex::Match& m) { notes.push_back("MEMBER " + std::string(*m.group(1))); });
  // TITLE and RECORD are only tested for presence, so several such statements still give one note.
  if (title_re().found_in(text)) notes.emplace_back("TITLE");
  if (record_re().found_in(text)) notes.emplace_back("RECORD (field selection)");
  return notes;
}

}  // namespace

std::vector<std::string> IEBPTPCHProfile::program_names() const { return {"IEBPTPCH"}; }

base::ProgramAnalysis IEBPTPCHProfile::analyze(const model::Step& step) const {
  const std::string text = base::sysin_text(step).value_or("");
  std::vector<std::string> notes = control_notes(text);
  const model::DDPtr input = step.get_dd(std::string("SYSUT1"));
  if (input && input->dataset_name && !input->dataset_name->empty()) notes.push_back("reads " + *input->dataset_name);
  base::ProgramAnalysis analysis;
  analysis.program = "IEBPTPCH";
  analysis.step_name = step.name.value_or("");
  // The SYSUT1 note counts as a clause: PRINT, one MEMBER and a named SYSUT1 give "3 control
  // clause(s)".
  analysis.summary = notes.empty() ? std::string("IEBPTPCH with no recognised control statements")
                                   : "IEBPTPCH: " + std::to_string(notes.size()) + " control clause(s)";
  analysis.notes = std::move(notes);
  if (!text.empty()) analysis.raw_control = text;
  return analysis;
}

}  // namespace tolvane::program_profiles::iebptpch
