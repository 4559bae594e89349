/*
 * Builds the analysis of one compile step from its program name and DD statements. The analyze
 * method looks up the language label, then passes one notes vector through two helpers that append
 * to it, source first, libraries and outputs after. The summary is made last because it counts
 * those notes.
 */
#include "tolvane/program_profiles/compilers.hpp"

#include <optional>

#include "tolvane/text.hpp"

namespace tolvane::program_profiles::compilers {

namespace {

// An empty string counts as absent, just like an unset optional.
bool present(const std::optional<std::string>& value) { return value && !value->empty(); }

// The label of a program name in any case, or "".
std::string_view language_of(std::string_view program) {
  const std::string key = text::upper(program);
  for (const auto& [name, label] : COMPILER_LABELS) {
    // The view refers to the static table, not to key, so it stays valid after key is destroyed.
    if (name == key) return label;
  }
  return {};
}

// A data set name wins over in-stream data; a SYSIN with neither gives no note.
void add_source_note(const model::Step& step, std::vector<std::string>& notes) {
  const model::DDPtr sysin = step.get_dd(std::string("SYSIN"));
  if (!sysin) return;
  if (present(sysin->dataset_name)) {
    notes.push_back("source: " + *sysin->dataset_name);
  } else if (present(sysin->inline_data)) {
    notes.emplace_back("source: in-stream SYSIN");
  }
}

// Only a data set name yields a note here; a DD without one is passed over and not counted in the
// summary.
void add_library_and_output_notes(const model::Step& step, std::vector<std::string>& notes) {
  const model::DDPtr syslib = step.get_dd(std::string("SYSLIB"));
  if (syslib && present(syslib->dataset_name)) notes.push_back("copy/include library: " + *syslib->dataset_name);
  for (const char* out_dd : {"SYSLIN", "SYSPUNCH"}) {
    const model::DDPtr dd = step.get_dd(std::string(out_dd));
    if (dd && present(dd->dataset_name)) {
      notes.push_back("object output (" + std::string(out_dd) + "): " + *dd->dataset_name);
    }
  }
}

}  // namespace

std::vector<std::string> CompilerProfile::program_names() const {
  std::vector<std::string> names;
  for (const auto& entry : COMPILER_LABELS) names.emplace_back(entry.first);
  return names;
}

base::ProgramAnalysis CompilerProfile::analyze(const model::Step& step) const {
  const std::string program = present(step.program) ? *step.program : std::string();
  const std::string_view language = language_of(program);
  std::vector<std::string> notes;
  add_source_note(step, notes);
  add_library_and_output_notes(step, notes);

  std::string summary = language.empty() ? std::string() : std::string(language) + " ";
  summary += "compile (" + program + ")";
  // For example, igycrctl with named SYSIN and SYSLIN data sets gives "COBOL compile (igycrctl): 2
  // relevant DD(s)".
  summary += notes.empty() ? " with no recognised SYSIN/SYSLIB/SYSLIN DDs"
                           : ": " + std::to_string(notes.size()) + " relevant DD(s)";

  base::ProgramAnalysis result;
  result.program = program.empty() ? "COMPILER" : program;
  result.step_name = present(step.name) ? *step.name : std::string();
  result.summary = std::move(summary);
  // Moved only after the summary has read the size.
  result.notes = std::move(notes);
  return result;
}

}  // namespace tolvane::program_profiles::compilers
