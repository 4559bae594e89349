/*
 * Turns the control statements of a link-edit step into notes and a summary. The text is chosen
 * first, then scanned once per statement kind, so notes are grouped by kind (INCLUDE, ENTRY, NAME,
 * LIBRARY, ALIAS) and not in source order, with the output module last. Within a kind, matches
 * keep the order the scan finds them.
 */
#include "tolvane/program_profiles/binder.hpp"

#include <cstdint>
#include <optional>

#include "tolvane/regex.hpp"
#include "tolvane/text.hpp"

namespace tolvane::program_profiles::binder {

namespace {

constexpr std::uint32_t kFlags = regex::IGNORECASE | regex::MULTILINE;

std::string value_or_empty(const std::optional<std::string>& value) { return value ? *value : std::string(); }

// One note per match: the statement word, a blank and the operand.
void add_operand_notes(const regex::Regex& pattern, std::string_view word, std::string_view text,
                       std::vector<std::string>& notes) {
  // Group 1 is dereferenced unchecked, so a pattern passed here must capture its operand in every
  // match.
  pattern.for_each(text, [&](const regex::Match& m) {
    std::string note(word);
    note += ' ';
    note += *m.group(1);
    notes.push_back(std::move(note));
  });
}

std::vector<std::string> include_operands(std::string_view text) {
  static const regex::Regex pattern(RE_INCLUDE, kFlags);
  std::vector<std::string> includes;
  pattern.for_each(text, [&](const regex::Match& m) { includes.emplace_back(*m.group(1)); });
  return includes;
}

}  // namespace

std::string control_text(const model::Step& step) {
  // SYSIN wins over SYSLIN; a missing DD, or one with absent or empty in-stream data, falls
  // through to the next name. Only the named statement's own data is read, without the unnamed
  // ones after it.
  for (const char* dd_name : {"SYSIN", "SYSLIN"}) {
    const model::DDPtr dd = step.get_dd(std::string(dd_name));
    if (dd && dd->inline_data && !dd->inline_data->empty()) return *dd->inline_data;
  }
  return {};
}

std::vector<std::string> BinderProfile::program_names() const { return {"IEWL", "HEWL"}; }

base::ProgramAnalysis BinderProfile::analyze(const model::Step& step) const {
  // Function-local statics compile each pattern once, on the first call, and later calls reuse it.
  static const regex::Regex re_entry(RE_ENTRY, kFlags);
  static const regex::Regex re_name(RE_NAME, kFlags);
  static const regex::Regex re_library(RE_LIBRARY, kFlags);
  static const regex::Regex re_alias(RE_ALIAS, kFlags);

  std::string text = control_text(step);
  std::vector<std::string> notes;
  // Kept as a list because its size also feeds the summary: operands A and B give the single note
  // "INCLUDE A, B" and a count of 2, while text with just an ENTRY match gives a count of 0.
  const std::vector<std::string> includes = include_operands(text);
  if (!includes.empty()) notes.push_back("INCLUDE " + text::join(includes, ", "));
  add_operand_notes(re_entry, "ENTRY", text, notes);
  add_operand_notes(re_name, "NAME", text, notes);
  add_operand_notes(re_library, "LIBRARY", text, notes);
  add_operand_notes(re_alias, "ALIAS", text, notes);
  const model::DDPtr syslmod = step.get_dd(std::string("SYSLMOD"));
  if (syslmod && syslmod->dataset_name && !syslmod->dataset_name->empty()) {
    notes.push_back("output module: " + *syslmod->dataset_name);
  }

  std::string program = value_or_empty(step.program);
  if (program.empty()) program = "IEWL";
  // The count is of INCLUDE operands alone, while any note at all makes the
  // step one with recognised statements.
  std::string summary = notes.empty()
                            ? program + " with no recognised control statements"
                            : program + ": link-edits " + std::to_string(includes.size()) + " object module(s)";

  base::ProgramAnalysis result;
  result.program = std::move(program);
  result.step_name = value_or_empty(step.name);
  result.summary = std::move(summary);
  result.notes = std::move(notes);
  // The text is moved out only now, after the scans have read it; when empty, raw_control stays
  // unset.
  if (!text.empty()) result.raw_control = std::move(text);
  return result;
}

}  // namespace tolvane::program_profiles::binder
