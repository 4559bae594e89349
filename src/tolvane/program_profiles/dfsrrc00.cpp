#include "tolvane/program_profiles/dfsrrc00.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "tolvane/text.hpp"

namespace tolvane::program_profiles::dfsrrc00 {

namespace {

bool present(const std::optional<std::string>& value) { return value && !value->empty(); }

// A parenthesised PARM is held as its items, which are the comma-separated
// sub-parameters: joined by commas they read as the quoted form does.
constexpr std::string_view kItemSeparator = ",";

// Region type, application program and PSB name: the first three
// comma-separated pieces, trimmed and upper-cased; "" where missing.
std::array<std::string, 3> sub_parameters(std::string_view parm) {
  std::array<std::string, 3> values;
  // Three splits leave the first three pieces whole; the rest is ignored.
  const std::vector<std::string_view> parts = text::split_on(parm, ",", 3);
  for (std::size_t i = 0; i < values.size() && i < parts.size(); ++i) values[i] = text::upper(text::strip(parts[i]));
  return values;
}

std::string summary_of(const std::string& region_type, const std::string& app_program, const std::string& program) {
  if (!app_program.empty()) return "IMS " + region_type + " step running " + app_program;
  if (!region_type.empty())
    return "IMS " + region_type + " region (" + program + ") with no application program in PARM";
  return "IMS region controller (" + program + ") with unparseable PARM";
}

}  // namespace

std::vector<std::string> DFSRRC00Profile::program_names() const { return {"DFSRRC00", "DFSRRC02"}; }

base::ProgramAnalysis DFSRRC00Profile::analyze(const model::Step& step) const {
  std::string parm = base::held_parm(step, kItemSeparator);
  const auto [region_type, app_program, psb_name] = sub_parameters(base::received_parm(step, kItemSeparator));
  std::vector<std::string> notes;
  if (!region_type.empty()) notes.push_back("IMS region type: " + region_type);
  if (!app_program.empty()) notes.push_back("application program: " + app_program);
  if (!psb_name.empty()) notes.push_back("PSB: " + psb_name);

  base::ProgramAnalysis result;
  result.program = present(step.program) ? *step.program : "DFSRRC00";
  result.step_name = present(step.name) ? *step.name : std::string();
  result.summary = summary_of(region_type, app_program, result.program);
  result.notes = std::move(notes);
  if (!parm.empty()) result.raw_control = std::move(parm);
  return result;
}

}  // namespace tolvane::program_profiles::dfsrrc00
