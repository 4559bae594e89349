/*
 * Reports what a sort step does by searching its SYSIN text for six statement patterns and looking
 * up its input and output data sets. Both sources append to the same list of notes, whose order is
 * the order of the report. The summary is derived from that list, so it has to be built after the
 * last note is added.
 */
#include "tolvane/program_profiles/sort.hpp"

#include <array>
#include <memory>
#include <utility>

#include "tolvane/regex.hpp"

namespace tolvane::program_profiles::sort {

namespace {

struct Clause {
  std::unique_ptr<regex::Regex> pattern;
  const char* note;
};

// In the order the notes are reported, which is not that of the constants.
const std::array<Clause, 6>& clauses() {
  // Compiled once, on the first call, and shared by every later analysis.
  static const std::array<Clause, 6> table = [] {
    const auto compile = [](std::string_view p) { return std::make_unique<regex::Regex>(p, regex::IGNORECASE); };
    return std::array<Clause, 6>{
        Clause{compile(RE_SORT_FIELDS), "SORT FIELDS"}, Clause{compile(RE_MERGE), "MERGE FIELDS"},
        Clause{compile(RE_INCLUDE), "INCLUDE filter"},  Clause{compile(RE_OMIT), "OMIT filter"},
        Clause{compile(RE_INREC), "INREC reformat"},    Clause{compile(RE_OUTREC), "OUTREC reformat"}};
  }();
  return table;
}

// Adds nothing when the DD is absent or has no data set name, so such a DD does not raise the
// count in the summary either.
void add_dataset_note(const model::Step& step, const char* dd_name, const char* label,
                      std::vector<std::string>& notes) {
  const model::DDPtr dd = step.get_dd(std::string(dd_name));
  if (dd && dd->dataset_name && !dd->dataset_name->empty()) notes.push_back(label + *dd->dataset_name);
}

}  // namespace

base::ProgramAnalysis SortProfile::analyze(const model::Step& step) const {
  std::string text = base::sysin_text(step).value_or("");
  base::ProgramAnalysis result;
  result.program = step.program && !step.program->empty() ? *step.program : "SORT";
  result.step_name = step.name.value_or("");
  // Each kind of statement is reported once, however often it occurs.
  for (const Clause& clause : clauses()) {
    if (clause.pattern->found_in(text)) result.notes.emplace_back(clause.note);
  }
  add_dataset_note(step, "SORTIN", "input: ", result.notes);
  add_dataset_note(step, "SORTOUT", "output: ", result.notes);
  // Data set notes count too: SORT FIELDS with SORTIN and SORTOUT gives 3, and a step with nothing
  // but a named SORTIN gives 1.
  result.summary = result.notes.empty() ? result.program + " with no recognised control statements"
                                        : result.program + ": sort/merge with " + std::to_string(result.notes.size()) +
                                              " control clauses";
  // The patterns above search this string, so it is moved out last.
  if (!text.empty()) result.raw_control = std::move(text);
  return result;
}

}  // namespace tolvane::program_profiles::sort
