/*
 * Builds the analysis of a step from one string, its collected control text: the scan of that text
 * gives the programs and notes, and the summary counts the notes.
 */
#include "tolvane/program_profiles/relational_runner.hpp"

#include <utility>

#include "tolvane/program_profiles/invoked.hpp"

namespace tolvane::program_profiles::relational_runner {

namespace {

std::string program_of(const model::Step& step) {
  if (step.program && !step.program->empty()) return *step.program;
  return std::string(DEFAULT_PROGRAM);
}

}  // namespace

std::vector<std::string> RelationalRunnerProfile::program_names() const { return {"DSNTEP2", "DSNTEP4", "DSNTIAD"}; }

base::ProgramAnalysis RelationalRunnerProfile::analyze(const model::Step& step) const {
  std::string combined = invoked::collect_control_text(step);
  invoked::InvokedAndNotes found = invoked::invoked_and_sql_notes(combined);

  base::ProgramAnalysis result;
  result.program = program_of(step);
  result.step_name = step.name.value_or("");
  // The unit stays plural for a single note.
  result.summary = found.notes.empty()
                       ? result.program + " with no recognised SYSIN content"
                       : result.program + ": " + std::to_string(found.notes.size()) + " DB2 batch operations";
  // Moved only after the summary has counted them; found.notes must not be read from here on.
  result.notes = std::move(found.notes);
  if (!combined.empty()) result.raw_control = std::move(combined);
  // Only the name is kept here; the construct that named it is already in the notes, as in
  // "CALL(PGM1)".
  for (invoked::InvokedProgram& prog : found.invoked) result.invoked_programs.push_back(std::move(prog.name));
  return result;
}

}  // namespace tolvane::program_profiles::relational_runner
