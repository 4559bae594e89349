#include "tolvane/program_profiles/irxjcl.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "tolvane/text.hpp"

namespace tolvane::program_profiles::irxjcl {

namespace {

bool present(const std::optional<std::string>& value) { return value && !value->empty(); }

// A parenthesised PARM is held as its items: joined by blanks.
constexpr std::string_view kItemSeparator = " ";

// str.split(None, 1): the first word, and everything after the blanks that
// follow it (trailing blanks kept); both empty for a blank text.
std::pair<std::string_view, std::string_view> split_exec(std::string_view parm) {
  const std::string_view rest = text::lstrip(parm);
  std::size_t end = 0;
  while (end < rest.size()) {
    std::size_t next = end;
    if (text::is_space(text::next_code_point(rest, next))) break;
    end = next;
  }
  return {rest.substr(0, end), text::lstrip(rest.substr(end))};
}

}  // namespace

std::vector<std::string> IRXJCLProfile::program_names() const { return {"IRXJCL"}; }

base::ProgramAnalysis IRXJCLProfile::analyze(const model::Step& step) const {
  std::string parm = base::held_parm(step, kItemSeparator);
  const std::string received = base::received_parm(step, kItemSeparator);
  const auto [first, args] = split_exec(received);
  std::string exec_name = text::upper(first);
  std::vector<std::string> notes;
  if (!exec_name.empty()) notes.push_back("exec: " + exec_name);
  if (!args.empty()) notes.push_back("args: " + std::string(args));
  const model::DDPtr sysexec = step.get_dd(std::string("SYSEXEC"));
  if (sysexec && present(sysexec->dataset_name)) notes.push_back("SYSEXEC library: " + *sysexec->dataset_name);

  base::ProgramAnalysis result;
  result.program = "IRXJCL";
  result.step_name = present(step.name) ? *step.name : std::string();
  result.summary = exec_name.empty() ? "IRXJCL with no exec name in PARM" : "IRXJCL: runs REXX exec " + exec_name;
  result.notes = std::move(notes);
  if (!parm.empty()) result.raw_control = std::move(parm);
  // The exec is the program the step runs.
  if (!exec_name.empty()) result.invoked_programs.push_back(std::move(exec_name));
  return result;
}

}  // namespace tolvane::program_profiles::irxjcl
