/*
 * Runs three patterns over the SYSIN text, each compiled once on first use, and collects their
 * notes in one list. The summary counts that list, so a repeated statement counts each time. The
 * list is moved into the analysis only once the summary has been built from it.
 */
#include "tolvane/program_profiles/iehlist.hpp"

#include <utility>

#include "tolvane/program_profiles/line_scan.hpp"
#include "tolvane/regex.hpp"

namespace tolvane::program_profiles::iehlist {

namespace {

constexpr auto kFlags = regex::IGNORECASE | regex::MULTILINE;

const regex::Regex& listvtoc_re() {
  static const regex::Regex re(line_scan::skipping_blank_runs(LISTVTOC_PATTERN), kFlags);
  return re;
}
const regex::Regex& listpds_re() {
  static const regex::Regex re(line_scan::skipping_blank_runs(LISTPDS_PATTERN), kFlags);
  return re;
}
const regex::Regex& listdg_re() {
  static const regex::Regex re(line_scan::skipping_blank_runs(LISTDG_PATTERN), kFlags);
  return re;
}

}  // namespace

std::vector<std::string> IEHLISTProfile::program_names() const { return {"IEHLIST"}; }

base::ProgramAnalysis IEHLISTProfile::analyze(const model::Step& step) const {
  const std::string text = base::sysin_text(step).value_or("");
  // Grouped by statement kind, LISTVTOC, LISTPDS, LISTDG, not in text order.
  std::vector<std::string> notes;
  // The VOL= group accepts `=` and `,` as well, so `LISTVTOC VOL=3380=SYS001` keeps its whole
  // value, "3380=SYS001".
  listvtoc_re().for_each(text,
                         [&](const regex::Match& m) { notes.push_back("LISTVTOC VOL=" + std::string(*m.group(1))); });
  listpds_re().for_each(text,
                        [&](const regex::Match& m) { notes.push_back("LISTPDS DSNAME=" + std::string(*m.group(1))); });
  // The pattern also takes the spelling LISTIDG, which is noted as LISTDG too; it has no group, so
  // the match itself is not read.
  listdg_re().for_each(text, [&](const regex::Match&) { notes.emplace_back("LISTDG"); });
  base::ProgramAnalysis analysis;
  analysis.program = "IEHLIST";
  analysis.step_name = step.name.value_or("");
  analysis.summary = notes.empty() ? std::string("IEHLIST with no recognised commands")
                                   : "IEHLIST: " + std::to_string(notes.size()) + " listing command(s)";
  analysis.notes = std::move(notes);
  if (!text.empty()) analysis.raw_control = text;
  return analysis;
}

}  // namespace tolvane::program_profiles::iehlist
