/*
 * Scans the SYSIN text of a step with three patterns, each compiled once on first use, and turns
 * the matches into the notes and summary of an analysis. Each pattern makes its own pass over the
 * whole text. A step without SYSIN text takes the same path with an empty string and ends with the
 * fallback summary.
 */
#include "tolvane/program_profiles/iebdg.hpp"

#include <optional>
#include <utility>

#include "tolvane/program_profiles/line_scan.hpp"
#include "tolvane/regex.hpp"
#include "tolvane/text.hpp"

namespace tolvane::program_profiles::iebdg {

namespace {

constexpr auto kFlags = regex::IGNORECASE | regex::MULTILINE;

const regex::Regex& dsd_re() {
  static const regex::Regex re(line_scan::skipping_blank_runs(DSD_PATTERN), kFlags);
  return re;
}
const regex::Regex& fd_re() {
  static const regex::Regex re(line_scan::skipping_blank_runs(FD_PATTERN), kFlags);
  return re;
}
const regex::Regex& create_re() {
  static const regex::Regex re(line_scan::skipping_blank_runs(CREATE_PATTERN), kFlags);
  return re;
}

// The REPEAT group is optional in the pattern, so a CREATE without it still matches and gives the
// bare word, while `CREATE REPEAT=5` gives "CREATE REPEAT=5".
std::string create_note(const regex::Match& m) {
  const std::optional<std::string_view> repeat = m.group(1);
  if (!repeat || repeat->empty()) return "CREATE";
  return "CREATE REPEAT=" + std::string(*repeat);
}

}  // namespace

std::vector<std::string> IEBDGProfile::program_names() const { return {"IEBDG"}; }

base::ProgramAnalysis IEBDGProfile::analyze(const model::Step& step) const {
  const std::string text = base::sysin_text(step).value_or("");
  // Fixed order whatever the order of the statements: DSD, fields, CREATE.
  std::vector<std::string> notes;
  dsd_re().for_each(text, [&](const regex::Match& m) { notes.push_back("DSD DDNAME=" + std::string(*m.group(1))); });
  std::vector<std::string> fields;
  fd_re().for_each(text, [&](const regex::Match& m) { fields.emplace_back(*m.group(1)); });
  // All fields share one note: A and B give "FD fields: A, B", and the summary then says 2
  // field(s).
  if (!fields.empty()) notes.push_back("FD fields: " + text::join(fields, ", "));
  create_re().for_each(text, [&](const regex::Match& m) { notes.push_back(create_note(m)); });
  base::ProgramAnalysis analysis;
  analysis.program = "IEBDG";
  analysis.step_name = step.name.value_or("");
  // The count is of the fields, not of the notes.
  analysis.summary = notes.empty() ? std::string("IEBDG with no recognised control statements")
                                   : "IEBDG: generates test data (" + std::to_string(fields.size()) + " field(s))";
  // Moved only now, since the summary above still tests whether the list is empty.
  analysis.notes = std::move(notes);
  if (!text.empty()) analysis.raw_control = text;
  return analysis;
}

}  // namespace tolvane::program_profiles::iebdg
