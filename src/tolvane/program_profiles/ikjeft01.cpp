/*
 * Gathers the control text of a step into one string and scans it for subsystem connections,
 * binds, and invoked programs or SQL. What the scans find goes into one list of notes, whose size
 * the summary reports, while the names of the invoked programs are also returned in a list of
 * their own.
 */
#include "tolvane/program_profiles/ikjeft01.hpp"

#include <utility>

#include "tolvane/program_profiles/invoked.hpp"
#include "tolvane/regex.hpp"
#include "tolvane/text.hpp"

namespace tolvane::program_profiles::ikjeft01 {

namespace {

// MULTILINE is not needed, because the pattern has no `^`: a connection is found anywhere in a
// line.
const regex::Regex& dsn_regex() {
  static const regex::Regex compiled(RE_DSN, regex::IGNORECASE);
  return compiled;
}

const regex::Regex& bind_regex() {
  static const regex::Regex compiled(RE_BIND, regex::IGNORECASE);
  return compiled;
}

// An absent and an empty program name both fall back to the default; any other name is reported as
// the step gives it, so IKJEFT1B stays IKJEFT1B.
std::string program_of(const model::Step& step) {
  if (step.program && !step.program->empty()) return *step.program;
  return std::string(DEFAULT_PROGRAM);
}

}  // namespace

std::vector<std::string> IKJEFT01Profile::program_names() const { return {"IKJEFT01", "IKJEFT1A", "IKJEFT1B"}; }

base::ProgramAnalysis IKJEFT01Profile::analyze(const model::Step& step) const {
  std::string combined = invoked::collect_control_text(step);
  std::vector<std::string> notes;
  dsn_regex().for_each(combined,
                       [&](const regex::Match& m) { notes.push_back("DSN SYSTEM(" + text::upper(*m.group(1)) + ")"); });
  if (bind_regex().found_in(combined)) notes.emplace_back("BIND PACKAGE/PLAN");
  invoked::InvokedAndNotes found = invoked::invoked_and_sql_notes(combined);
  for (std::string& note : found.notes) notes.push_back(std::move(note));

  base::ProgramAnalysis result;
  result.program = program_of(step);
  result.step_name = step.name.value_or("");
  // The unit stays plural for a single note.
  result.summary = notes.empty() ? result.program + " with no recognised TSO commands"
                                 : result.program + ": " + std::to_string(notes.size()) + " TSO/DSN commands";
  result.notes = std::move(notes);
  // Moved out only here, after the last scan of the text.
  if (!combined.empty()) result.raw_control = std::move(combined);
  for (invoked::InvokedProgram& prog : found.invoked) result.invoked_programs.push_back(std::move(prog.name));
  return result;
}

}  // namespace tolvane::program_profiles::ikjeft01
